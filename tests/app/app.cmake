ostrel_test(app_settings_tests SOURCES settings_test.cpp arcade_settings_test.cpp press_controls_test.cpp autopilot_test.cpp
            force_feedback_test.cpp
            LIBS ostrel_app)
ostrel_test(app_thread_tests SOURCES game_loop_test.cpp handover_test.cpp sdl_events_test.cpp LIBS ostrel_app)
ostrel_test(app_program_tests SOURCES program_test.cpp LIBS ostrel_app DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
find_package(X11 REQUIRED)
target_link_libraries(app_program_tests PRIVATE X11::X11)
