ostrel_test(board_frame_tests SOURCES frame_test.cpp synthetic_set_test.cpp
            LIBS ostrel_board ostrel_synthetic_set ostrel_forged_zips)
