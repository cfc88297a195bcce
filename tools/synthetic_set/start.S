# Reset and exception entry of the synthetic program. MSR[IP] stays set, so the vectors
# are the ROM's: 0xFFF00100 reset, 0xFFF00500 external interrupt, 0xFFF00900 decrementer.
# Both interrupts save the volatile registers and call synth_interrupt(vector) in C.
    .section .config, "a"
    .long   0x53594E54          # "SYNT"; the data-folder writer fills in the rest
    .long   1
    .long   0
    .long   0

    .section .reset, "ax"
    .globl  _start
_start:
    lis     r1, 0x007F          # stack at the top of RAM
    ori     r1, r1, 0xFF00
    li      r0, 0
    stwu    r0, -16(r1)
    b       synth_main

    .macro vector name, number
    .section \name, "ax"
    stwu    r1, -160(r1)
    stw     r3, 8(r1)
    li      r3, \number
    b       interrupt_common
    .endm
    vector .vec500, 0x500
    vector .vec900, 0x900

    .text
interrupt_common:
    stw     r0, 12(r1)
    stw     r4, 16(r1)
    stw     r5, 20(r1)
    stw     r6, 24(r1)
    stw     r7, 28(r1)
    stw     r8, 32(r1)
    stw     r9, 36(r1)
    stw     r10, 40(r1)
    stw     r11, 44(r1)
    stw     r12, 48(r1)
    mflr    r0
    stw     r0, 52(r1)
    mfctr   r0
    stw     r0, 56(r1)
    mfcr    r0
    stw     r0, 60(r1)
    mfxer   r0
    stw     r0, 64(r1)
    bl      synth_interrupt
    lwz     r0, 64(r1)
    mtxer   r0
    lwz     r0, 60(r1)
    mtcr    r0
    lwz     r0, 56(r1)
    mtctr   r0
    lwz     r0, 52(r1)
    mtlr    r0
    lwz     r0, 12(r1)
    lwz     r3, 8(r1)
    lwz     r4, 16(r1)
    lwz     r5, 20(r1)
    lwz     r6, 24(r1)
    lwz     r7, 28(r1)
    lwz     r8, 32(r1)
    lwz     r9, 36(r1)
    lwz     r10, 40(r1)
    lwz     r11, 44(r1)
    lwz     r12, 48(r1)
    addi    r1, r1, 160
    rfi

# The poll loop a game idles in: re-reads a RAM word until it differs from r4.
    .globl  synth_wait_change
synth_wait_change:
1:  lwz     r5, 0(r3)
    cmpw    r5, r4
    beq     1b
    mr      r3, r5
    blr

    .globl  synth_get_tb
synth_get_tb:
    mftb    r3
    blr

    .globl  synth_set_dec
synth_set_dec:
    mtdec   r3
    blr

    .globl  synth_enable_interrupts
synth_enable_interrupts:
    mfmsr   r3
    ori     r3, r3, 0x8000      # EE
    mtmsr   r3
    blr
    .section .note.GNU-stack, "", @progbits
