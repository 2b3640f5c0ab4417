/* A tiny freestanding PowerPC program for the simulated box test: it prints the machine name
   that uname reports ("ppc" under qemu) and exits with status 7. */
struct utsname_ {
    char s[6][65];
};
static long sc3(long n, long a, long b, long c) {
    register long r0 __asm__("r0") = n;
    register long r3 __asm__("r3") = a;
    register long r4 __asm__("r4") = b;
    register long r5 __asm__("r5") = c;
    __asm__ volatile("sc"
                     : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                     :
                     : "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr", "memory");
    return r3;
}
void _start(void) {
    static struct utsname_ u;
    static const char head[] = "ppc says: machine=";
    sc3(4, 1, (long)head, sizeof head - 1);
    sc3(122, (long)&u, 0, 0);
    long n = 0;
    while (n < 64 && u.s[4][n])
        n++;
    sc3(4, 1, (long)u.s[4], n);
    sc3(4, 1, (long)"\n", 1);
    sc3(1, 7, 0, 0);
    for (;;) {
    }
}
