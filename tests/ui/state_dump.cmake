ostrel_test(ui_state_dump_tests SOURCES state_dump_test.cpp LIBS ostrel_ui)
