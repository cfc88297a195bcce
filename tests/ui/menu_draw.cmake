# The menus drawn into draw lists: both looks, the item panel, the course select and the dialogs.
ostrel_test(ui_menu_draw_tests SOURCES menu_draw_test.cpp menu_draw_arcade_test.cpp LIBS ostrel_ui)
