| A small sound program: answers every command byte with the byte + 1 on the MIDI output,
| keys slot 0 off on 0x02 and on (a looping square wave from RAM) on any other byte, and
| counts timer A interrupts in RAM at 0x1000.
    .text
    .globl _start
vectors:
    .long   0x00080000          | supervisor stack at the top of RAM
    .long   _start
    .long   0, 0

_start:
    move.w  #0x2700, %sr
    lea     0x100000, %a5       | SCSP #1
    move.l  #midi_isr, 0x68.w   | level 2 autovector
    move.l  #timer_isr, 0x70.w  | level 4 autovector
    clr.l   0x1000.w

    | Square wave, 16 words high and 16 low, at 0x10000.
    lea     0x10000, %a0
    moveq   #15, %d0
1:  move.w  #0x4000, (%a0)+
    dbra    %d0, 1b
    moveq   #15, %d0
2:  move.w  #0xC000, (%a0)+
    dbra    %d0, 2b

    | Slot 0: SA 0x10000, normal loop over 32 samples, fastest attack, direct at full level.
    move.w  #0x0000, 0x02(%a5)
    move.w  #0x0000, 0x04(%a5)
    move.w  #32, 0x06(%a5)
    move.w  #0x001F, 0x08(%a5)
    move.w  #0x3C1F, 0x0A(%a5)
    move.w  #0x0000, 0x0C(%a5)
    move.w  #0x0000, 0x10(%a5)
    move.w  #0xE000, 0x16(%a5)
    move.w  #0x0021, 0x00(%a5)  | LPCTL 1, SA bits 16-19 = 1, key bit clear

    move.w  #0x000F, 0x400(%a5) | MVOL 15
    move.w  #0x0008, 0x426(%a5) | SCILV1: MIDI -> level 2
    move.w  #0x0040, 0x428(%a5) | SCILV2: timer A -> level 4
    move.w  #0x0048, 0x41E(%a5) | enable MIDI and timer A
    move.w  #0x0700, 0x418(%a5) | timer A: TACTL 7, TIMA 0 -> every 255 * 128 samples
    move.w  #0x2000, %sr
idle:
    stop    #0x2000
    bra.s   idle

midi_isr:
    movem.l %d0-%d1, -(%sp)
next:
    move.w  0x404(%a5), %d0     | pops one FIFO byte
    move.b  %d0, %d1
    addq.b  #1, %d1
    move.b  %d1, 0x407(%a5)     | MOBUF: the byte goes out at once
    cmp.b   #0x02, %d0
    beq.s   3f
    move.w  #0x1821, 0x00(%a5)  | KYONEX | KYONB: a slot already playing goes on
    bra.s   4f
3:  move.w  #0x1021, 0x00(%a5)  | KYONEX, key bit clear
4:  btst    #3, 0x421(%a5)      | more bytes waiting?
    bne.s   next
    movem.l (%sp)+, %d0-%d1
    rte

timer_isr:
    addq.l  #1, 0x1000.w
    move.w  #0x0700, 0x418(%a5) | restart timer A
    move.w  #0x0040, 0x422(%a5) | SCIRE: clear its pending bit
    rte
