ostrel_test(ui_settings_tests SOURCES settings_test.cpp LIBS ostrel_ui)
