ostrel_test(roms_json_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_test.cpp LIBS ostrel_roms)
