ostrel_test(plat_tests SOURCES plat_test.cpp atomic_file_test.cpp open_file_test.cpp switch_table_test.cpp LIBS ostrel_plat)
ostrel_test(plat_socket_tests SOURCES socket_test.cpp LIBS ostrel_plat)
ostrel_test(plat_json_tests SOURCES json_test.cpp LIBS ostrel_plat)
