ostrel_test(comm_board_tests SOURCES comm_board_test.cpp LIBS ostrel_board)
