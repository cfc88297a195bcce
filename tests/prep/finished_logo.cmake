# Finished logos stored on the picture thread, with the renderer on lavapipe.
ostrel_test(prep_finished_logo_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/finished_logo_test.cpp
  LIBS ostrel_prep ostrel_synthetic_set ostrel_render)
