ostrel_test(ppc_run_tests SOURCES run_test.cpp LIBS ostrel_ppc)
