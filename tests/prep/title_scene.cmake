# title.scene: round trip, the priority-3 rule and damaged files.
find_package(ZLIB REQUIRED)
ostrel_test(prep_title_scene_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/title_scene_test.cpp LIBS ostrel_prep ZLIB::ZLIB)
