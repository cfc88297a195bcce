# AddressSanitizer builds: the test binaries that load the Vulkan driver (directly, or through the
# ostrel program they start) run without LeakSanitizer. The loader unloads the driver and its
# layers at vkDestroyInstance, and what their globals still held then shows up as leaks from an
# "<unknown module>", which no suppression can name (with unloading stopped none is left). SDL's
# D-Bus use leaves a real but foreign leak in libdbus in the same processes. Every other check of
# ASan and UBSan stays on in them, and leak checking stays on in every other test binary.
if(OSTREL_ASAN)
  function(ostrel_no_leak_check)
    foreach(t video_vk_tests video_vk_scene_tests video_vk_window_tests video_vk_golden_tests ui_draw_vk_tests ui_menu_draw_vk_tests
              app_program_tests app_program_cache_tests app_runaway_tests app_message_tests scene_pack_vk_tests
              app_title_picture_vk_tests app_front_pictures_program_tests
              app_preparer_program_tests prep_finished_logo_tests app_program_combined_tests)
      if(NOT TARGET ${t})
        continue()
      endif()
      get_target_property(dir ${t} SOURCE_DIR)
      get_target_property(bin ${t} BINARY_DIR)
      # Runs in CTest after the target's discovered tests are defined (gtest_discover_tests
      # names them in ${t}_TESTS), since this is appended after its own include file.
      set(f ${bin}/${t}_no_leak_check.cmake)
      file(WRITE ${f}
        "if(${t}_TESTS)\n"
        "  set_tests_properties(\${${t}_TESTS} PROPERTIES ENVIRONMENT \"ASAN_OPTIONS=detect_leaks=0\")\n"
        "endif()\n")
      set_property(DIRECTORY ${dir} APPEND PROPERTY TEST_INCLUDE_FILES ${f})
    endforeach()
  endfunction()
  # After every test folder has declared its targets.
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}/tests CALL ostrel_no_leak_check)
endif()
