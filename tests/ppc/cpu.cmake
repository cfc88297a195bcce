ostrel_test(ppc_cpu_tests SOURCES cpu_test.cpp LIBS ostrel_ppc)
