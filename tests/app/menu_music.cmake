# The menu music with the synthetic sets' music boards, and the volumes handed to the game thread.
ostrel_test(app_menu_music_tests SOURCES game/menu_music_test.cpp LIBS ostrel_app ostrel_synthetic_set)
