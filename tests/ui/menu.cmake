ostrel_test(ui_menu_tests SOURCES menu_model_test.cpp menu_items_test.cpp menu_input_test.cpp LIBS ostrel_ui)
