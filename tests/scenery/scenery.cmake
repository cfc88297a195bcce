ostrel_test(scenery_file_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/dome_file_test.cpp LIBS ostrel_scenery)
