; The DSB1 benchmark program: a main loop that never halts, and the port pairs of the test
; program (a port number E0-E9, then its value) taken from the UART by interrupt.
state:  equ 0x8002
port:   equ 0x8003

        org 0
        jp start
        ds 0x38 - $
isr:    push af
        push bc
        in a, (0xF0)
        ld b, a
        ld a, (state)
        or a
        jr nz, .value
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
.done:  pop bc
        pop af
        ei
        reti

start:  ld sp, 0
        im 1
        ei
busy:   ld hl, 0x9000
        ld b, 0
.sum:   ld a, (hl)
        add a, b
        ld (hl), a
        inc hl
        djnz .sum
        jr busy
