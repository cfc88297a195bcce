# The second tier: the system's C compiler for the hottest blocks, its cache file, its failures
# and its stop.
ostrel_test(rec_tier2_tests SOURCES tier2_test.cpp LIBS ostrel_rec ostrel_ppc)
