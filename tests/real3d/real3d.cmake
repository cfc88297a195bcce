ostrel_test(real3d_tests SOURCES real3d_test.cpp LIBS ostrel_real3d)
