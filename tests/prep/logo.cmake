# Logo cutting from picture pairs and from tile-layer pictures, and the arcade font's capture.
ostrel_test(prep_logo_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/logo_test.cpp ${CMAKE_CURRENT_LIST_DIR}/arcade_capture_test.cpp
  LIBS ostrel_prep)
