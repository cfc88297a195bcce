ostrel_test(scenery_record_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pack_record_test.cpp
            LIBS ostrel_scenery ostrel_synthetic_set)
