# A tiny boot program for the board tests. From the reset vector it bit-bangs the serial
# EEPROM through I/O port 0 (EWEN, WRITE word 3 = 0xA55A, READ word 3 back through port 1),
# stores the word read at RAM 0x100 and the marker 0x600D at 0x104, copies input port 2 to
# RAM 0x108 and then waits in a loop.
#
# Port 0 bits: 7 clock, 6 chip select, 5 data in, 0 port 1 shows the EEPROM's data out.
    .text
    .globl _start
_start:
    lis   r31, 0xF004           # I/O chip, register n at 0xF0040000 + 4n
    li    r0, 0x01
    stb   r0, 0(r31)
    li    r3, 0x130             # start bit, EWEN (00 11xxxx)
    bl    eep_cmd
    bl    eep_end
    li    r3, 0x143             # start bit, WRITE word 3 (01 000011)
    bl    eep_cmd
    li    r3, 0x5A5A
    xori  r3, r3, 0xFF00        # 0xA55A
    li    r4, 16
    bl    eep_send
    bl    eep_end
    li    r3, 0x183             # start bit, READ word 3 (10 000011)
    bl    eep_cmd
    li    r5, 0
    li    r6, 16
1:  li    r3, 0
    bl    eep_bit
    slwi  r5, r5, 1
    or    r5, r5, r3
    addic. r6, r6, -1
    bne   1b
    bl    eep_end
    stw   r5, 0x100(0)
    li    r7, 0x600D
    stw   r7, 0x104(0)
    lbz   r8, 8(r31)            # input port 2
    stb   r8, 0x108(0)
halt:
    b     halt

# Chip select up, wait well over 64 cycles, then the 9 bits of r3 (start bit first).
eep_cmd:
    mflr  r29
    li    r0, 0x41
    stb   r0, 0(r31)
    li    r0, 100
    mtctr r0
2:  bdnz  2b
    li    r4, 9
    bl    eep_send
    mtlr  r29
    blr

# The low r4 bits of r3, most significant first.
eep_send:
    mflr  r28
    mr    r27, r3
3:  addi  r4, r4, -1
    srw   r3, r27, r4
    andi. r3, r3, 1
    bl    eep_bit
    cmpwi r4, 0
    bne   3b
    mtlr  r28
    blr

# One clock with data in = r3; returns the data out seen after the rising edge in r3.
eep_bit:
    slwi  r0, r3, 5
    ori   r0, r0, 0x41
    stb   r0, 0(r31)
    ori   r0, r0, 0x80
    stb   r0, 0(r31)
    lbz   r3, 4(r31)
    rlwinm r3, r3, 27, 31, 31
    blr

eep_end:
    li    r0, 0x01
    stb   r0, 0(r31)
    blr
