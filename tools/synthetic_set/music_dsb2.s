| The synthetic set's DSB2 music program (dsb_prog.bin of the step 2.1 variant): at reset it
| gives the MPEG player the stream the data-folder writer put into dsb_mpeg.bin (start and end
| address, play), then the start address again, which during play makes the whole stream the
| loop. Afterwards it sleeps in STOP. The main board's bytes are taken by uart_isr
| (music_tunes_dsb2.s), which plays a short tune of its table on AE 10 n; other bytes are
| dropped, so none waits in the UART.
    .text
    .globl _start
vectors:
    .long   0x00F20000          | supervisor stack at the top of RAM
    .long   _start
    .rept   23                  | vectors 2-24
    .long   ignore
    .endr
    .long   uart_isr            | 25: level 1, a received byte
    .rept   38                  | vectors 26-63 (26: the 1 kHz timer)
    .long   ignore
    .endr

    .long   0x4D555331          | "MUS1" at 0x100: the writer fills in the addresses below
commands:
    .byte   0x15, 0, 0, 0       | start address (player 5), high byte first
    .byte   0x25, 0, 0, 0       | end address
    .byte   0x75                | play
    .byte   0x15, 0, 0, 0       | start again: the loop
    .equ    command_bytes, 13
    .align  2

_start:
    move.w  #0x2700, %sr
    lea     commands, %a0
    lea     0xE00003, %a1       | MPEG command port
    moveq   #command_bytes - 1, %d0
1:  move.b  (%a0)+, (%a1)
    dbra    %d0, 1b
    move.w  #0x2000, %sr
idle:
    stop    #0x2000
    bra.s   idle

    .globl  ignore
ignore:
    rte
