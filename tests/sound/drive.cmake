# Drive board: a small Z80 program driven by the command byte.
z80_guest_program(drive_prog drive_prog.asm)
ostrel_test(drive_tests SOURCES drive_test.cpp LIBS ostrel_sound ostrel_plat DEPENDS guest_drive_prog)
