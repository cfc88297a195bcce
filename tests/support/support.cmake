# The test's own X server and the program runner, checked on small programs.
find_package(X11 REQUIRED)
ostrel_test(support_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/support_test.cpp LIBS X11::X11)
