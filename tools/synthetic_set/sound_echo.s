| The synthetic set's sound program (snd_prog.bin): answers every command byte with the
| byte + 1 on the MIDI output, as soon as SCSP #1's MIDI input interrupt brings it, and
| otherwise sleeps in STOP. It plays nothing; later sets may key slots here.
    .text
    .globl _start
vectors:
    .long   0x00080000          | supervisor stack at the top of RAM
    .long   _start
    .long   0, 0

_start:
    move.w  #0x2700, %sr
    lea     0x100000, %a5       | SCSP #1 registers
    move.l  #midi_isr, 0x68.w   | level 2 autovector
    move.w  #0x0008, 0x426(%a5) | SCILV1: MIDI input -> level 2
    move.w  #0x0008, 0x41E(%a5) | SCIEB: MIDI input interrupt on
    move.w  #0x2000, %sr
idle:
    stop    #0x2000
    bra.s   idle

midi_isr:
    move.l  %d0, -(%sp)
1:  move.w  0x404(%a5), %d0     | MIBUF: pops one input byte
    addq.b  #1, %d0
    move.b  %d0, 0x407(%a5)     | MOBUF: the answer goes out at once
    btst    #3, 0x421(%a5)      | more input waiting?
    bne.s   1b
    move.l  (%sp)+, %d0
    rte
