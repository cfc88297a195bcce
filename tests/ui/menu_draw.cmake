# The menus drawn into draw lists: both looks, the item panel, the course select and the dialogs.
ostrel_test(ui_menu_draw_tests SOURCES menu_draw_test.cpp menu_draw_arcade_test.cpp LIBS ostrel_ui)
# Through the renderer on lavapipe: the course card's mirror in pixels, and the menu_picture
# tool's screens against tests/ui/golden (MENU_GOLDEN_UPDATE=1 writes them anew).
ostrel_test(ui_menu_draw_vk_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_draw_vk_test.cpp LIBS ostrel_ui ostrel_render
  DEPENDS menu_picture)
target_compile_definitions(ui_menu_draw_vk_tests PRIVATE MENU_PICTURE="$<TARGET_FILE:menu_picture>")
