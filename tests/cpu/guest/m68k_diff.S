| Differential runner for qemu-m68k: reads test blocks from stdin, runs each one and
| writes the registers, condition codes and the data window to stdout.
| Input per block: code length (long, 0 ends), data seed (long), code bytes.
| Output per block: D0-D7, A0-A6 (60 bytes), X N Z V C (one byte each), 3 pad bytes,
| then the 128 KB data window.
    .equ CODE, 0x100000
    .equ DATA, 0x200000
    .equ DATASIZE, 0x20000

    .text
    .globl _start
_start:
next:
    lea     hdr, %a0
    moveq   #8, %d0
    bsr     readn
    move.l  hdr, %d0
    beq     done
    lea     CODE, %a0
    bsr     readn
    | Fill the data window with xorshift32 from the seed.
    move.l  hdr+4, %d1
    lea     DATA, %a0
    move.w  #DATASIZE/4-1, %d4
fill:
    move.l  %d1, %d2
    moveq   #13, %d3
    lsl.l   %d3, %d2
    eor.l   %d2, %d1
    move.l  %d1, %d2
    moveq   #17, %d3
    lsr.l   %d3, %d2
    eor.l   %d2, %d1
    move.l  %d1, %d2
    lsl.l   #5, %d2
    eor.l   %d2, %d1
    move.l  %d1, (%a0)+
    dbf     %d4, fill
    jsr     CODE
    movem.l %d0-%d7/%a0-%a6, regs
    scs     flag_c
    svs     flag_v
    seq     flag_z
    smi     flag_n
    moveq   #0, %d0
    addx.l  %d0, %d0
    move.b  %d0, flag_x
    lea     regs, %a0
    moveq   #68, %d0
    bsr     writen
    lea     DATA, %a0
    move.l  #DATASIZE, %d0
    bsr     writen
    bra     next
done:
    moveq   #1, %d0
    moveq   #0, %d1
    trap    #0

| readn: read d0 bytes to a0 from stdin (exits on end of input)
readn:
    move.l  %d0, %d5
    move.l  %a0, %a5
1:  tst.l   %d5
    beq     2f
    moveq   #3, %d0
    moveq   #0, %d1
    move.l  %a5, %d2
    move.l  %d5, %d3
    trap    #0
    tst.l   %d0
    ble     done
    add.l   %d0, %a5
    sub.l   %d0, %d5
    bra     1b
2:  rts

| writen: write d0 bytes from a0 to stdout
writen:
    move.l  %d0, %d5
    move.l  %a0, %a5
1:  tst.l   %d5
    beq     2f
    moveq   #4, %d0
    moveq   #1, %d1
    move.l  %a5, %d2
    move.l  %d5, %d3
    trap    #0
    tst.l   %d0
    ble     done
    add.l   %d0, %a5
    sub.l   %d0, %d5
    bra     1b
2:  rts

    .data
    .balign 4
hdr:    .long 0, 0
regs:   .space 60
flag_x: .byte 0
flag_n: .byte 0
flag_z: .byte 0
flag_v: .byte 0
flag_c: .byte 0
        .byte 0, 0, 0

    .section .codebuf, "awx", @nobits
    .space 0x10000
    .section .window, "aw", @nobits
    .space DATASIZE
