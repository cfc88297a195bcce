ostrel_test(scenery_packs_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/scenery_packs_test.cpp
            LIBS ostrel_scenery ostrel_synthetic_set)
