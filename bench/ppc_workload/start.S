# Entry: call bench_main on the stack r1 points at (qemu-ppc sets one; a bare board sets r1
# itself), then leave through the exit system call (r0 = 1) so qemu-ppc ends. An emulated bare
# board stops when it reaches the `sc` at bench_exit instead.
    .section .text.start
    .globl _start
_start:
    li 0, 0
    stwu 0, -16(1)
    bl bench_main
    .globl bench_exit
bench_exit:
    li 0, 1
    sc
    b bench_exit
    .section .note.GNU-stack,"",@progbits
