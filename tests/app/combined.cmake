# The combined mode's game-thread side: course select, scene inputs, sheet picture, record.
ostrel_test(app_combined_tests SOURCES combined/combined_test.cpp LIBS ostrel_app)
