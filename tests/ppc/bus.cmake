ostrel_test(bus_tests SOURCES bus_test.cpp LIBS ostrel_ppc)
