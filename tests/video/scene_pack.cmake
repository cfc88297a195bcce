ostrel_test(scene_pack_tests SOURCES scene_pack_test.cpp LIBS ostrel_scenery)
# The same on lavapipe with the validation layers.
ostrel_test(scene_pack_vk_tests SOURCES scene_pack_vk_test.cpp LIBS ostrel_scenery)
# Test pictures are dumped with the program's PNG writer.
target_link_libraries(scene_pack_vk_tests PRIVATE ostrel_ui)
