ostrel_test(board_dma_tests SOURCES dma_test.cpp LIBS ostrel_board)
