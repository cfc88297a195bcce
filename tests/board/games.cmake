ostrel_test(board_games_tests SOURCES games_test.cpp LIBS ostrel_board)
