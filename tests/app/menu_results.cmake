# The start-up's combined mode; the menus' display and sound settings result, an import run's
# sets made in the menus, the Scud courses dialog's result and the game switched.
ostrel_test(app_menu_result_tests SOURCES startup_test.cpp picture/menu_results_test.cpp LIBS ostrel_app)
# The first-run screen's pass once a game is made.
ostrel_test(app_rom_screen_tests SOURCES first_run/rom_screen_test.cpp LIBS ostrel_app)
