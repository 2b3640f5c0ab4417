/* Process entry and the one system-call gate of the box tools (32-bit PowerPC Linux). */
    .text

/* The kernel starts us with r1 pointing at argc, then argv[], NULL, envp[], NULL. */
    .globl _start
    .type _start, @function
_start:
    mr      3, 1            /* first argument: the initial stack pointer */
    clrrwi  1, 1, 4         /* 16-byte aligned stack */
    li      0, 0
    stwu    1, -16(1)
    stw     0, 0(1)         /* end of the back chain */
    mtlr    0
    bl      bl_start_main   /* never returns */
    trap
    .size _start, . - _start

/* long bl_syscall(long number, long a1, ..., long a6)
   The number goes into r0 and the arguments into r3..r8. The kernel sets the summary-overflow
   bit of cr0 on failure and leaves the positive errno in r3; we hand back -errno then. */
    .globl bl_syscall
    .type bl_syscall, @function
bl_syscall:
    mr      0, 3
    mr      3, 4
    mr      4, 5
    mr      5, 6
    mr      6, 7
    mr      7, 8
    mr      8, 9
    sc
    bnslr+
    neg     3, 3
    blr
    .size bl_syscall, . - bl_syscall

    .section .note.GNU-stack, "", @progbits
