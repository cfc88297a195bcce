# Entry for running the PowerPC workload under qemu-ppc: call bench_main, then write r3 and
# bench_result (8 bytes, big-endian) to stdout and exit.
    .section .text.start
    .globl _start
_start:
    li 0, 0
    stwu 0, -16(1)
    bl bench_main
    lis 4, out@ha
    addi 4, 4, out@l
    stw 3, 0(4)
    lis 5, bench_result@ha
    lwz 5, bench_result@l(5)
    stw 5, 4(4)
    li 0, 4
    li 3, 1
    li 5, 8
    sc
    li 0, 1
    li 3, 0
    sc
    .data
    .p2align 2
out:
    .long 0, 0
    .section .note.GNU-stack,"",@progbits
