| A small DSB2 program: every UART byte goes to the MPEG command port. RAM at 0xF00000 keeps
| a log: the byte count (long), the 1 kHz tick count (long), the number of bytes whose status
| read 0x87 (long), the bytes at 0xF00100 and the tick count at each byte at 0xF01000.
    .text
    .globl _start
vectors:
    .long   0x00F20000          | supervisor stack at the top of RAM
    .long   _start
    .rept   23                  | vectors 2-24
    .long   other
    .endr
    .long   uart_isr            | 25: level 1, a received byte
    .long   timer_isr           | 26: level 2, the 1 kHz timer
    .rept   37                  | vectors 27-63
    .long   other
    .endr

_start:
    move.w  #0x2000, %sr
idle:
    stop    #0x2000
    bra.s   idle

uart_isr:
    movem.l %d0-%d1/%a0, -(%sp)
    move.b  0xC00003, %d1       | status: 0x87 while a byte waits
    cmp.b   #0x87, %d1
    bne.s   1f
    addq.l  #1, 0xF00008
1:  move.b  0xC00001, %d0
    move.b  %d0, 0xE00003
    move.l  0xF00000, %d1
    and.w   #0x3FF, %d1
    lea     0xF00100, %a0
    move.b  %d0, (%a0,%d1.w)
    add.w   %d1, %d1
    add.w   %d1, %d1
    lea     0xF01000, %a0
    move.l  0xF00004, (%a0,%d1.w)
    addq.l  #1, 0xF00000
    movem.l (%sp)+, %d0-%d1/%a0
    rte

timer_isr:
    addq.l  #1, 0xF00004
    rte

other:
    rte
