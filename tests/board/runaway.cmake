# Random ROMs and pathological programs: frames end on their budget, settle_eeprom ends.
ostrel_test(board_runaway_tests SOURCES runaway_test.cpp LIBS ostrel_board)
