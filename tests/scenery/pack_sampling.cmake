ostrel_test(scenery_sampling_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pack_sampling_test.cpp LIBS ostrel_scenery)
