# Recompiler tests: generated text, instruction tables through libtcc, the differential test
# against the interpreter (M3_REC_DIFF_BLOCKS=1000000 for a bigger run), the block table,
# the cache files and check mode.
ostrel_test(rec_tests SOURCES emit_test.cpp diff_test.cpp jit_test.cpp cache_test.cpp
            LIBS ostrel_rec ostrel_ppc)
