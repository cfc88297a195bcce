# Scene pictures of the Vulkan renderer: CPU rules, and pictures on lavapipe with the
# validation layers.
ostrel_test(video_vk_scene_rules_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_scene_rules_test.cpp LIBS ostrel_render)
ostrel_test(video_vk_scene_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_scene_test.cpp LIBS ostrel_render)
# The synthetic set's picture against tests/render/golden (VK_GOLDEN_UPDATE=1 writes it anew).
ostrel_test(video_vk_golden_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_golden_test.cpp LIBS ostrel_render
  DEPENDS synthetic_picture)
target_compile_definitions(video_vk_golden_tests PRIVATE SYNTHETIC_PICTURE="$<TARGET_FILE:synthetic_picture>")
# Test pictures are dumped with the program's PNG writer.
target_link_libraries(video_vk_scene_tests PRIVATE ostrel_ui)
target_link_libraries(video_vk_golden_tests PRIVATE ostrel_ui)
