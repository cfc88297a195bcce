# Vulkan renderer on lavapipe with the validation layers; presentation under Xvfb.
ostrel_test(video_vk_rules_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_rules_test.cpp LIBS ostrel_video)
ostrel_test(video_vk_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_headless_test.cpp LIBS ostrel_video)
