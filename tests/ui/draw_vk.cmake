# The overlay's draw list through the renderer on lavapipe with the validation layers.
ostrel_test(ui_draw_vk_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_vk_test.cpp LIBS ostrel_ui ostrel_render)
