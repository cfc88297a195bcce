ostrel_test(app_settings_tests SOURCES shared/arcade_settings_test.cpp press_controls_test.cpp rig/autopilot_test.cpp
            input/force_feedback_test.cpp rig/ui_script_test.cpp
            LIBS ostrel_app)
ostrel_test(app_thread_tests SOURCES game/game_loop_test.cpp shared/handover_test.cpp sdl_events_test.cpp LIBS ostrel_app)
ostrel_test(app_program_tests SOURCES program_test.cpp LIBS ostrel_app ostrel_forged_zips ostrel_synthetic_set
            DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
find_package(X11 REQUIRED)
target_link_libraries(app_program_tests PRIVATE X11::X11)
ostrel_test(app_message_tests SOURCES program_messages_test.cpp LIBS ostrel_app X11::X11 DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_message_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
ostrel_test(app_program_cache_tests SOURCES program_cache_test.cpp LIBS ostrel_app ostrel_rec X11::X11
            DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_program_cache_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
# A random CROM: start-up ends on its own, and SIGTERM or SIGINT during start-up end the run.
ostrel_test(app_runaway_tests SOURCES program_runaway_test.cpp LIBS ostrel_app X11::X11
            DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_runaway_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
# The ROM import's program side: copier, per-frame step, game choice, zip picker.
ostrel_test(app_rom_import_tests SOURCES picture/rom_import_test.cpp LIBS ostrel_app ostrel_forged_zips)
ostrel_test(app_click_tests SOURCES picture/click_test.cpp LIBS ostrel_app)
# The menus' view of the preparer: its status line, the game choice and the Scud courses question.
ostrel_test(app_preparer_status_tests SOURCES picture/preparer_status_test.cpp LIBS ostrel_app)
# The background jobs in the whole program: a fresh data folder of the title personas prepared,
# and a stop while they run.
ostrel_test(app_preparer_program_tests SOURCES program_preparer_test.cpp LIBS ostrel_app ostrel_synthetic_set X11::X11
            DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_preparer_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
# The game switch and the link start on two synthetic sets, with links on loopback.
ostrel_test(app_switch_tests SOURCES game/game_switch_test.cpp LIBS ostrel_app ostrel_synthetic_set)
# The Link play screens' lobby and the game thread's link messages, on loopback.
ostrel_test(app_link_menu_tests SOURCES picture/link_menu_test.cpp LIBS ostrel_app)
# The game switch in the whole program, from the main menu's game choice.
ostrel_test(app_switch_program_tests SOURCES program_switch_test.cpp LIBS ostrel_app X11::X11
            DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_switch_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
# Two whole programs racing linked on loopback, driven by their UI scripts.
ostrel_test(app_link_program_tests SOURCES program_link_test.cpp LIBS ostrel_app X11::X11
            DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_link_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
# FIFOs at the files start-up reads.
ostrel_test(app_fifo_program_tests SOURCES program_fifo_test.cpp LIBS ostrel_app X11::X11
            DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_fifo_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
# A quit right after a state dump.
ostrel_test(app_dump_program_tests SOURCES program_dump_test.cpp LIBS ostrel_app X11::X11
            DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_dump_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
