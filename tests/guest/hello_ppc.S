    .text
    .globl _start
_start:
    lis   3, 0x1234
    ori   3, 3, 0x5678
    li    0, 1          # exit(r3) under qemu-ppc
    sc
