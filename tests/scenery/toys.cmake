ostrel_test(scenery_toy_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/toys_test.cpp LIBS ostrel_scenery)
