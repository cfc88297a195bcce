# The game thread on the synthetic set: the link phase, the pack states and the game switch.
ostrel_test(app_game_thread_tests SOURCES game/game_thread_test.cpp LIBS ostrel_app ostrel_synthetic_set)
