# Scenery-pack scenes on lavapipe with the validation layers.
ostrel_test(scene_pack_vk_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_pack_vk_test.cpp LIBS ostrel_scenery ostrel_render)
# Test pictures are dumped with the program's PNG writer.
target_link_libraries(scene_pack_vk_tests PRIVATE ostrel_ui)
