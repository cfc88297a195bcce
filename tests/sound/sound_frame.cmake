# The sound board inside whole board frames of the synthetic set, with the test sound program.
ostrel_test(sound_frame_tests SOURCES sound_frame_test.cpp LIBS ostrel_board ostrel_synthetic_set
            DEPENDS guest_sound_prog)
