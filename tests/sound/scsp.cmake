ostrel_test(scsp_tests SOURCES scsp_test.cpp LIBS ostrel_sound)
