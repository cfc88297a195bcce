# Title runs of the synthetic set on recompiled headless boards, and the logo version files.
ostrel_test(prep_title_run_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/title_run_test.cpp
  LIBS ostrel_prep ostrel_synthetic_set)
