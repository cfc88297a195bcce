ostrel_test(roms_board_load_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/board_load_test.cpp
            LIBS ostrel_roms ostrel_board ostrel_forged_zips)
