    .text
    .globl _start
_start:
    move.l  #0x12345678, %d0
    moveq   #1, %d1
    trap    #0
