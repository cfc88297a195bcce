# The autopilot in a closed loop with a board running the synthetic set's toy course.
ostrel_test(app_autopilot_tests SOURCES rig/autopilot_board_test.cpp LIBS ostrel_app ostrel_synthetic_set)
