# The first run whole: forged zips, the import, the background jobs, the title, the game.
find_package(X11 REQUIRED)
ostrel_test(app_first_run_program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_first_run_test.cpp
  LIBS ostrel_app ostrel_forged_zips ostrel_synthetic_set X11::X11 DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_first_run_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>")
