ostrel_test(scene_pack_tests SOURCES scene_pack_test.cpp LIBS ostrel_scenery)
# The same on lavapipe with the validation layers.
ostrel_test(scene_pack_vk_tests SOURCES scene_pack_vk_test.cpp LIBS ostrel_scenery)
