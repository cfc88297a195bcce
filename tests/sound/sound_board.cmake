m68k_guest_program(sound_prog SOURCES sound_prog.s LDSCRIPT sound_prog.ld)
ostrel_test(sound_board_tests SOURCES sound_board_test.cpp LIBS ostrel_sound DEPENDS guest_sound_prog)
