# The course graft on made-up Scud and Daytona program ROM images: the build and its tables,
# the road geometry, the pit data, and install, remove, switches and music on a board.
ostrel_test(graft_tests SOURCES build_test.cpp tables_test.cpp road_test.cpp pit_test.cpp install_test.cpp
            LIBS ostrel_graft ostrel_scud_courses)
# The made-up images beside the synthetic program they will share crom.bin with.
ostrel_test(scud_courses_tests SOURCES scud_courses_test.cpp LIBS ostrel_scud_courses ostrel_synthetic_set)
# The special mode's driver on a board whose RAM the test writes.
ostrel_test(race_driver_tests SOURCES ai_test.cpp race_driver_test.cpp items_test.cpp bowling_test.cpp overlay_test.cpp LIBS ostrel_graft)
# The combined synthetic set run on a board with the special mode driven each frame.
ostrel_test(combined_run_tests SOURCES combined_run_test.cpp LIBS ostrel_graft ostrel_board ostrel_synthetic_set)
