; A small drive board program. It polls the command byte (port 28); each new value n runs
; script n, a list of (port, value) writes ended by port 0; 80 reads the serial input 25 nine
; times into E100 on, then selects 26 and reads 25 once more into E109. The NMI counts at E000.
nmis:   equ 0xE000
last:   equ 0xE002
bits:   equ 0xE100

        org 0
        jp start
        ds 0x66 - $
nmi:    push hl
        ld hl, (nmis)
        inc hl
        ld (nmis), hl
        pop hl
        retn

start:  ld sp, 0
        ld a, 0xFF
        ld (last), a
main:   in a, (0x28)
        ld hl, last
        cp (hl)
        jr z, main
        ld (hl), a
        cp 0x80
        jr z, serial
        add a, a
        ld e, a
        ld d, 0
        ld hl, scripts
        add hl, de
        ld e, (hl)
        inc hl
        ld d, (hl)
        ex de, hl
.run:   ld a, (hl)
        or a
        jr z, main
        ld c, a
        inc hl
        ld a, (hl)
        inc hl
        out (c), a
        jr .run

serial: out (0x25), a
        ld hl, bits
        ld b, 9
.read:  in a, (0x25)
        ld (hl), a
        inc hl
        djnz .read
        out (0x26), a
        in a, (0x25)
        ld (hl), a
        jp main

scripts:
        dw none, s1, s2, s3, s4, s5, s6, s7, s8
none:   db 0
; two forces of equal magnitude: torque 0, peak +0.125
s1:     db 0x2E, 0xFE, 0x2A, 0x70, 0x2A, 0x90, 0
; one force 0xC0: -0.5
s2:     db 0x2E, 0xFE, 0x2A, 0xC0, 0
; gain on at level 63; centring 15 (0x7C)
s3:     db 0x2E, 0xFB, 0x2A, 0xBF, 0x2E, 0xFC, 0x2A, 0x7C, 0x2E, 0xFE, 0x2A, 0x80, 0
; centring 15, then 0x84 (bit 7): 0
s4:     db 0x2E, 0xFC, 0x2A, 0x7C, 0x2A, 0x84, 0x2E, 0xFE, 0x2A, 0x80, 0
; vibration: register 1 = 1, register 0 = 5 (0x58) then 0, register 2 = 9, register 3 = 0
s5:     db 0x2E, 0xFC, 0x2A, 0x19, 0x2A, 0x58, 0x2A, 0x08, 0x2A, 0x9A, 0x2A, 0x0B
        db 0x2E, 0xFE, 0x2A, 0x80, 0
; gain, centring and vibration set, a force, then motor off in the same frame
s6:     db 0x2E, 0xFB, 0x2A, 0xFF, 0x2E, 0xFC, 0x2A, 0x7C, 0x2A, 0x19, 0x2A, 0x9A
        db 0x2E, 0xFE, 0x2A, 0x60, 0x2E, 0xFF, 0x2A, 0x00, 0
; the reply latch; gain with bit 7 clear is off
s7:     db 0x29, 0x5A, 0x2E, 0xFB, 0x2A, 0x7F, 0x2E, 0xFE, 0x2A, 0x40, 0
; motor data type FD does nothing; a data byte FC 0x00 clears centring
s8:     db 0x2E, 0xFC, 0x2A, 0x7C, 0x2A, 0x00, 0x2E, 0xFD, 0x2A, 0x55, 0
