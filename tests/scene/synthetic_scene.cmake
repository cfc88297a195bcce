# The synthetic set's board frames through the scene builder and the tile layers.
ostrel_test(synthetic_frame_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/synthetic_scene_test.cpp
            LIBS ostrel_board ostrel_scene ostrel_tiles ostrel_synthetic_set)
