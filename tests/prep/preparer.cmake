# The preparer's tables and, with doubles for the headless runs, its job order and its stop.
ostrel_test(prep_preparer_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/preparer_test.cpp LIBS ostrel_prep)
