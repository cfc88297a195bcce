ostrel_test(roms_scan_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp LIBS ostrel_roms ostrel_forged_zips)
