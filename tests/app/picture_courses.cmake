# The picture thread's course select over the menu and the shared atomics.
ostrel_test(app_picture_courses_tests SOURCES picture/picture_courses_test.cpp LIBS ostrel_app)
