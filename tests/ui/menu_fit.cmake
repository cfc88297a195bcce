# Every screen of the modern look laid out at the usual window sizes: no text leaves its panel.
ostrel_test(ui_menu_fit_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_fit_test.cpp LIBS ostrel_ui)
