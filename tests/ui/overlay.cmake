# The UI draw list and its primitives.
ostrel_test(ui_overlay_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_test.cpp LIBS ostrel_ui)
