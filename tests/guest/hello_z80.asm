    org 0
    ld a, 0x42
    ld (0x8000), a
    halt
