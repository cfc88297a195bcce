; A board-like program: IM 2 interrupts acknowledged through a port, NMIs, HALT waits
; and a block copy, run by z80_program_test.cpp.
irq_count:  equ 0x8000
nmi_count:  equ 0x8001
halt_wakes: equ 0x8002

        org 0
        jp start
        defs 0x66 - $
nmi:    push af
        ld a,(nmi_count)
        inc a
        ld (nmi_count),a
        pop af
        retn

        defs 0x100 - $
start:  ld sp,0xfff0
        ld a,0x02
        ld i,a
        im 2
        ei
main:   halt
        ld hl,(halt_wakes)
        inc hl
        ld (halt_wakes),hl
        ld a,(irq_count)
        cp 50
        jr c,main
        di
        ld hl,0x0100
        ld de,0x9000
        ld bc,0x0040
        ldir
        ld a,0xaa
        out (0x10),a
done:   halt
        jr done

        defs 0x210 - $
        dw irq
irq:    push af
        in a,(0xf0)
        ld a,(irq_count)
        inc a
        ld (irq_count),a
        pop af
        ei
        reti
