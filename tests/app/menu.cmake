# One picture's menu input from keys, pad buttons, held directions and axes.
ostrel_test(app_menu_input_tests SOURCES menu_keys_test.cpp LIBS ostrel_app)
