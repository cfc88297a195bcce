ostrel_test(roms_import_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/import_test.cpp LIBS ostrel_roms ostrel_forged_zips)
ostrel_test(roms_job_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/job_test.cpp LIBS ostrel_roms ostrel_forged_zips)
ostrel_test(roms_import_screen_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/import_screen_test.cpp LIBS ostrel_roms)
