; The synthetic set's DSB1 music program (dsb_prog.bin of the step 1.5 variant). The Z80 sleeps
; in HALT; its UART interrupt (mode 1, 0x38) reads each byte, and the bytes AF 6F n stop the
; MPEG player and play tune n mod 4 of the table below once. Every other byte is dropped. The
; data-folder writer fills in the table (after "TUN1" and the tune count).
state:  equ 0x8000              ; bytes of AF 6F n seen: 0, 1 or 2

        org 0
        jp start
        ds 0x38 - $
isr:    push af
        push bc
        push hl
        in a, (0xF0)            ; reading the byte frees the UART
        ld b, a
        ld a, (state)
        cp 2
        jr z, .play
        ld c, a                 ; the state before this byte
        xor a
        ld (state), a
        ld a, b
        cp 0xAF
        jr nz, .second
        ld a, 1
        ld (state), a
        jr .done
.second:
        ld a, c
        cp 1
        jr nz, .done
        ld a, b
        cp 0x6F
        jr nz, .done
        ld a, 2
        ld (state), a
        jr .done
.play:  xor a
        ld (state), a
        ld a, b
        and 3                   ; the table's four tunes
        ld l, a
        add a, a
        add a, l
        add a, a                ; 6 bytes a tune
        ld l, a
        ld h, 0
        ld bc, tunes
        add hl, bc
        xor a
        out (0xE0), a           ; stop: the addresses below are a stream's, not a loop's
        ld a, (hl)
        out (0xE2), a
        inc hl
        ld a, (hl)
        out (0xE3), a
        inc hl
        ld a, (hl)
        out (0xE4), a           ; start address
        inc hl
        ld a, (hl)
        out (0xE5), a
        inc hl
        ld a, (hl)
        out (0xE6), a
        inc hl
        ld a, (hl)
        out (0xE7), a           ; end address
        ld a, 1
        out (0xE0), a           ; play once
.done:  pop hl
        pop bc
        pop af
        ei
        reti

start:  ld sp, 0
        im 1
        ei
idle:   halt
        jr idle

        db "TUN1", 4            ; the tune count follows the mark
tunes:  ds 4 * 6, 0             ; {start, end} byte addresses in dsb_mpeg.bin, 3 bytes each, high first
