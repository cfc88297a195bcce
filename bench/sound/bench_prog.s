| Busy sound program for the benchmark: a main loop that walks RAM and polls the chip, a
| MIDI handler that drains the FIFO and answers, and timer A interrupts that touch a slot.
    .text
    .globl _start
    .long   0x00080000
    .long   _start
    .long   0, 0
_start:
    move.w  #0x2700, %sr
    lea     0x100000, %a5
    move.l  #midi_isr, 0x68.w
    move.l  #timer_isr, 0x70.w
    move.w  #0x0008, 0x426(%a5)
    move.w  #0x0040, 0x428(%a5)
    move.w  #0x0048, 0x41E(%a5)
    move.w  #0x02F0, 0x418(%a5)
    move.w  #0x2000, %sr
main:
    lea     0x40000, %a0
    move.w  #255, %d2
    moveq   #0, %d3
1:  move.l  (%a0), %d0
    add.l   %d0, %d3
    move.w  0x408(%a5), %d1
    eor.w   %d1, %d3
    move.l  %d3, (%a0)+
    lsl.l   #2, %d0
    mulu.w  %d1, %d0
    dbra    %d2, 1b
    bra.s   main

midi_isr:
    movem.l %d0-%d1, -(%sp)
2:  move.w  0x404(%a5), %d0
    move.b  %d0, 0x407(%a5)
    btst    #3, 0x421(%a5)
    bne.s   2b
    movem.l (%sp)+, %d0-%d1
    rte

timer_isr:
    move.w  %d0, -(%sp)
    move.w  0x30(%a5), %d0      | slot 1 word 8: nudge its pitch
    eor.w   #0x0010, %d0
    move.w  %d0, 0x30(%a5)
    move.w  #0x02F0, 0x418(%a5)
    move.w  #0x0040, 0x422(%a5)
    move.w  (%sp)+, %d0
    rte
