ppc_guest_program(board_boot SOURCES board_boot.S LDSCRIPT board_boot.ld CFLAGS -Wa,-mregnames)
ostrel_test(model3_tests SOURCES model3_test.cpp memory_map_test.cpp devices_test.cpp LIBS ostrel_board
            DEPENDS guest_board_boot)
