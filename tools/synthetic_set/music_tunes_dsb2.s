| The DSB2 program's UART interrupt (vector 25): the bytes AE 10 n stop the running stream and
| play tune n mod 4 of the table below once; every other byte is read and dropped. The
| data-folder writer fills in the table (after "TUN1" and the tune count).
    .equ    tune_state, 0xF00000 | bytes of AE 10 n seen: 0, 1 or 2 (RAM is cleared at reset)
    .equ    mpeg_port, 0xE00003
    .text
    .globl  uart_isr
uart_isr:
    movem.l %d0-%d1/%a0-%a1, -(%sp)
    move.b  0xC00001, %d0       | reading the byte frees the UART
    move.b  tune_state, %d1
    cmp.b   #2, %d1
    beq.s   play
    clr.b   tune_state
    cmp.b   #0xAE, %d0
    bne.s   1f
    move.b  #1, tune_state
    bra.s   done
1:  cmp.b   #1, %d1
    bne.s   done
    cmp.b   #0x10, %d0
    bne.s   done
    move.b  #2, tune_state
    bra.s   done
play:
    clr.b   tune_state
    and.w   #3, %d0             | the table's four tunes
    lsl.w   #3, %d0
    lea     tunes, %a0
    add.w   %d0, %a0
    lea     mpeg_port, %a1
    move.b  #0x85, (%a1)        | stop player 5: the old stream's loop goes with it
    move.b  #0x15, (%a1)        | start address
    move.b  1(%a0), (%a1)
    move.b  2(%a0), (%a1)
    move.b  3(%a0), (%a1)
    move.b  #0x25, (%a1)        | end address
    move.b  5(%a0), (%a1)
    move.b  6(%a0), (%a1)
    move.b  7(%a0), (%a1)
    move.b  #0x75, (%a1)        | play once: no start address follows, so no loop
done:
    movem.l (%sp)+, %d0-%d1/%a0-%a1
    rte

    .align  2
    .long   0x54554E31          | "TUN1"
    .long   4                   | tunes
tunes:                          | {start, end} byte addresses in dsb_mpeg.bin, a tune each
    .rept   4
    .long   0, 0
    .endr
