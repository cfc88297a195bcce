# Scud Race's course pictures: the panel search, the records, the files and a recompiled run.
ostrel_test(prep_course_pictures_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/course_pictures_test.cpp
  LIBS ostrel_prep ostrel_synthetic_set)
