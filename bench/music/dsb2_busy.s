| The DSB2 benchmark program: a main loop that never stops (sums and stores over RAM), with
| the UART bytes passed to the MPEG command port and the 1 kHz timer counted.
    .text
    .globl _start
vectors:
    .long   0x00F20000
    .long   _start
    .rept   23
    .long   other
    .endr
    .long   uart_isr            | level 1
    .long   timer_isr           | level 2
    .rept   37
    .long   other
    .endr

_start:
    move.w  #0x2000, %sr
busy:
    lea     0xF08000, %a0
    move.w  #255, %d0
    moveq   #0, %d1
1:  add.l   (%a0), %d1
    move.l  %d1, (%a0)+
    dbra    %d0, 1b
    bra.s   busy

uart_isr:
    move.l  %d0, -(%sp)
    move.b  0xC00001, %d0
    move.b  %d0, 0xE00003
    move.l  (%sp)+, %d0
    rte

timer_isr:
    addq.l  #1, 0xF00004
    rte

other:
    rte
