ostrel_test(roms_set_list_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/set_list_test.cpp LIBS ostrel_roms)
