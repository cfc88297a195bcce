# The slow log, the state dump and the game thread's statistics with an injected clock.
ostrel_test(app_dump_tests SOURCES rig/dump_test.cpp game/game_stats_test.cpp picture/picture_figures_test.cpp LIBS ostrel_app)
