; A small DSB1 program. UART bytes come in pairs, a port number E0-E9 and the value to write
; to it; the byte 01 copies the decoder's address (ports E2-E4) to RAM. Every byte is logged:
; count at 8000 (word), bytes at 8100 on, and the second read of the data port at 8004.
count:  equ 0x8000
state:  equ 0x8002
port:   equ 0x8003
second: equ 0x8004
addr:   equ 0x8005
log:    equ 0x8100

        org 0
        jp start
        ds 0x38 - $
isr:    push af
        push bc
        push hl
        in a, (0xF0)
        ld b, a
        in a, (0xF0)            ; a second read gives the same byte
        ld (second), a
        ld hl, (count)
        ld h, log >> 8
        ld (hl), b
        ld hl, (count)
        inc hl
        ld (count), hl
        ld a, (state)
        or a
        jr nz, .value
        ld a, b
        cp 1
        jr z, .address
        and 0xF0
        cp 0xE0
        jr nz, .done
        ld a, b
        ld (port), a
        ld a, 1
        ld (state), a
        jr .done
.value: xor a
        ld (state), a
        ld a, (port)
        ld c, a
        out (c), b
        jr .done
.address:
        in a, (0xE2)
        ld (addr), a
        in a, (0xE3)
        ld (addr + 1), a
        in a, (0xE4)
        ld (addr + 2), a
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
