| The synthetic set's sound program (snd_prog.bin): answers every command byte with the
| byte + 1 on the MIDI output, as soon as SCSP #1's MIDI input interrupt brings it, and
| otherwise sleeps in STOP. Unless the data-folder writer cleared the play word, it also
| plays: slot 0 loops a 32-sample triangle wave from sound RAM, keyed on by the first command
| and held, its pitch following the commands (a major scale, one note per four commands).
    .text
    .globl _start
vectors:
    .long   0x00080000          | supervisor stack at the top of RAM
    .long   _start
    .long   0, 0
    .long   0x534E4431          | "SND1": the writer finds the play word after this
play:
    .long   1                   | 0: answer only, silent

_start:
    move.w  #0x2700, %sr
    lea     0x100000, %a5       | SCSP #1 registers
    move.l  #midi_isr, 0x68.w   | level 2 autovector

    | Triangle wave at 0x10000: 16 samples up from -0x3000, 16 down.
    lea     0x10000, %a0
    move.w  #-0x3000, %d1
    moveq   #15, %d0
1:  move.w  %d1, (%a0)+
    add.w   #0x0600, %d1
    dbra    %d0, 1b
    moveq   #15, %d0
2:  move.w  %d1, (%a0)+
    sub.w   #0x0600, %d1
    dbra    %d0, 2b

    | Slot 0: SA 0x10000, normal loop over 32 samples, fastest attack, no decay, direct out
    | at level 6 in the middle; octave -1.
    move.w  #0x0000, 0x02(%a5)
    move.w  #0x0000, 0x04(%a5)
    move.w  #32, 0x06(%a5)
    move.w  #0x001F, 0x08(%a5)
    move.w  #0x3C1F, 0x0A(%a5)
    move.w  #0x0000, 0x0C(%a5)
    move.w  #0x7800, 0x10(%a5)
    move.w  #0xC000, 0x16(%a5)
    move.w  #0x0021, 0x00(%a5)  | LPCTL 1, SA bits 16-19 = 1, key bit clear
    move.w  #0x000F, 0x400(%a5) | MVOL 15

    move.w  #0x0008, 0x426(%a5) | SCILV1: MIDI input -> level 2
    move.w  #0x0008, 0x41E(%a5) | SCIEB: MIDI input interrupt on
    move.w  #0x2000, %sr
idle:
    stop    #0x2000
    bra.s   idle

midi_isr:
    movem.l %d0-%d1/%a0, -(%sp)
1:  move.w  0x404(%a5), %d0     | MIBUF: pops one input byte
    move.b  %d0, %d1
    addq.b  #1, %d1
    move.b  %d1, 0x407(%a5)     | MOBUF: the answer goes out at once
    tst.l   play
    beq.s   2f
    lsr.w   #1, %d0             | note = (byte / 4) mod 8
    and.w   #0x0E, %d0
    lea     scale, %a0
    move.w  (%a0,%d0.w), 0x10(%a5)
    move.w  #0x1821, 0x00(%a5)  | KYONEX | KYONB: keyed on once, then held
2:  btst    #3, 0x421(%a5)      | more input waiting?
    bne.s   1b
    movem.l (%sp)+, %d0-%d1/%a0
    rte

| OCT -1 and FNS of a major scale from 689 Hz (1024 x (2^(k/12) - 1)).
scale:
    .word   0x7800, 0x7800 + 125, 0x7800 + 266, 0x7800 + 341
    .word   0x7800 + 510, 0x7800 + 698, 0x7800 + 909, 0x7800 + 1023
