/*
 * Provides start-up, memory routines, process control and text output on top of raw system calls.
 * bl_start_main() takes the arguments from the initial stack, runs toolMain() and ends the process
 * with its result. The output functions build a whole line in a Line object and pass it to
 * writeAll(), which deals with interrupted and partial writes.
 */
#include "boxtools/sys/sys.h"

// The compiler may turn loops and struct copies into calls of these four, so they are defined
// here (built with -fno-tree-loop-distribute-patterns, so they do not call themselves).
extern "C" {
void *memcpy(void *dst, const void *src, size_t n) {
    auto *d = static_cast<unsigned char *>(dst);
    const auto *s = static_cast<const unsigned char *>(src);
    while (n--)
        *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n) {
    auto *d = static_cast<unsigned char *>(dst);
    const auto *s = static_cast<const unsigned char *>(src);
    // Overlapping bytes must be read before they are overwritten: forwards when the target lies
    // lower, backwards otherwise. Copying forwards to src + 1 would repeat the first byte
    // throughout.
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        d += n;
        s += n;
        while (n--)
            *--d = *--s;
    }
    return dst;
}

void *memset(void *dst, int c, size_t n) {
    auto *d = static_cast<unsigned char *>(dst);
    while (n--)
        *d++ = static_cast<unsigned char>(c);
    return dst;
}

int memcmp(const void *a, const void *b, size_t n) {
    const auto *x = static_cast<const unsigned char *>(a);
    const auto *y = static_cast<const unsigned char *>(b);
    for (; n; --n, ++x, ++y) {
        // Bytes compare as unsigned, so 0x80 ranks above 0x7F.
        if (*x != *y)
            return *x < *y ? -1 : 1;
    }
    return 0;
}

// Called by _start with the initial stack pointer: argc, argv[], NULL, envp[], NULL.
[[noreturn]] void bl_start_main(long *sp) {
    int argc = static_cast<int>(sp[0]);
    char **argv = reinterpret_cast<char **>(sp + 1);
    // The extra 1 skips the NULL that ends argv: with argc 1, envp starts at argv + 2.
    char **envp = argv + argc + 1;
    sys::exit(toolMain(argc, argv, envp));
}
}

namespace sys {

void exit(int status) {
    // The loop keeps the function from returning, as its noreturn declaration demands.
    for (;;)
        bl_syscall(kExit, status);
}

int utime(const char *path, long atime, long mtime) {
    // The kernel expects two longs, access time first.
    long times[2] = {atime, mtime};
    return static_cast<int>(
        bl_syscall(kUtime, reinterpret_cast<long>(path), reinterpret_cast<long>(times)));
}

const void *mapFile(int fd, size_t length, long *err) {
    long r = bl_syscall(kMmap, 0, static_cast<long>(length), PROT_READ, MAP_PRIVATE, fd, 0);
    // Error results lie in the top 4095 unsigned values; *err receives the positive number and is
    // left untouched on success.
    if (static_cast<unsigned long>(r) > static_cast<unsigned long>(-4096L)) {
        *err = -r;
        return nullptr;
    }
    return reinterpret_cast<const void *>(r);
}

void unmap(const void *addr, size_t length) {
    bl_syscall(kMunmap, reinterpret_cast<long>(addr), static_cast<long>(length));
}

void sleepMs(unsigned ms) {
    // Split because nanosleep requires nsec below one thousand million: 1500 ms becomes 1 s and
    // 500000000 ns.
    Timespec want{static_cast<int32_t>(ms / 1000), static_cast<int32_t>((ms % 1000) * 1000000)};
    Timespec left{};
    while (bl_syscall(kNanosleep, reinterpret_cast<long>(&want), reinterpret_cast<long>(&left)) ==
           -EINTR)
        want = left;
}

int runShell(const char *command, char **envp) {
    long pid = bl_syscall(kFork);
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const char *argv[] = {"sh", "-c", command, nullptr};
        bl_syscall(kExecve, reinterpret_cast<long>("/bin/sh"), reinterpret_cast<long>(argv),
                   reinterpret_cast<long>(envp));
        // Reached only when execve fails. The child must end here, or it would carry on with the
        // parent's code; the parent then sees wait status 127 * 256 = 32512.
        exit(127);
    }
    int status = 0;
    long r;
    do {
        r = bl_syscall(kWait4, pid, reinterpret_cast<long>(&status), 0, 0);
    } while (r == -EINTR);
    return r < 0 ? -1 : status;
}

size_t strlen(const char *s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

bool writeAll(int fd, const void *buf, size_t n) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        long w = write(fd, p, n);
        if (w == -EINTR)
            continue;
        // A result of 0 counts as failure, since retrying without progress might never end.
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

Line &Line::add(const char *s) {
    while (*s)
        add(*s++);
    return *this;
}

Line &Line::add(char c) {
    // One byte is kept for the closing zero, so the 320-byte buffer holds at most 319 characters.
    if (len_ + 1 < sizeof(buf_)) {
        buf_[len_++] = c;
        buf_[len_] = 0;
    }
    return *this;
}

Line &Line::num(long value, int width) {
    char digits[16];
    int n = 0;
    // Work on the unsigned magnitude, so the most negative value is printed right as well.
    unsigned long mag =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // Digits are gathered lowest first and added in reverse; do-while gives 0 its one digit. For
    // 45 in width 3, n is 2, so one space precedes "45". A minus sign counts towards the width.
    do {
        digits[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag);
    if (value < 0)
        digits[n++] = '-';
    for (int pad = width - n; pad > 0; --pad)
        add(' ');
    while (n)
        add(digits[--n]);
    return *this;
}

void progressLine(const char *tag, long percent) {
    Line().add("--- ").add(tag).add(' ').num(percent, 3).add(" %\n").writeTo(1);
}

void endLine(const char *tag) {
    Line().add("--- ").add(tag).add(" END\n").writeTo(1);
}

void errorLine(const char *text) {
    Line().add("\n*** ").add(text).add("!\n").writeTo(2);
}

} // namespace sys
