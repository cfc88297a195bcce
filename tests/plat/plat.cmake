ostrel_test(plat_tests SOURCES plat_test.cpp atomic_file_test.cpp LIBS ostrel_plat)
