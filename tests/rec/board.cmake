# The synthetic set on the board with and without the recompiler.
ostrel_test(rec_board_tests SOURCES board_test.cpp LIBS ostrel_board ostrel_rec ostrel_synthetic_set)
