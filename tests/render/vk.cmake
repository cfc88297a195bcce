# Vulkan renderer on lavapipe with the validation layers; presentation under Xvfb.
ostrel_test(video_vk_rules_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_rules_test.cpp LIBS ostrel_render)
ostrel_test(video_vk_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_headless_test.cpp LIBS ostrel_render)
find_package(SDL2 REQUIRED)
find_package(X11 REQUIRED)
ostrel_test(video_vk_window_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/vk_window_test.cpp
  LIBS ostrel_render SDL2::SDL2 X11::X11)
# Test pictures are dumped with the program's PNG writer.
target_link_libraries(video_vk_tests PRIVATE ostrel_ui)
target_link_libraries(video_vk_window_tests PRIVATE ostrel_ui)
