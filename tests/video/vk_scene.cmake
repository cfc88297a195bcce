# Scene pictures of the Vulkan renderer: CPU rules, and pictures on lavapipe with the
# validation layers.
ostrel_test(video_vk_scene_rules_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_scene_rules_test.cpp LIBS ostrel_video)
ostrel_test(video_vk_scene_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_scene_test.cpp LIBS ostrel_video)
