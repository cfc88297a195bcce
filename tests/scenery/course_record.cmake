ostrel_test(scenery_course_record_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/course_record_test.cpp
            LIBS ostrel_scenery ostrel_synthetic_set)
