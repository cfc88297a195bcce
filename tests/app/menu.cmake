# One picture's menu input from keys, pad buttons, held directions and axes.
ostrel_test(app_menu_input_tests SOURCES picture/menu_keys_test.cpp LIBS ostrel_app)
# The program started in its menus and driven by M3_UI_SCRIPT.
find_package(X11 REQUIRED)
ostrel_test(app_menu_program_tests SOURCES program_menu_test.cpp LIBS ostrel_app X11::X11 DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_menu_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
