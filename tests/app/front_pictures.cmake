# The front end's pictures: title assets, course pictures and crops, the title still's frame;
# the title still and byte-flipped title scenes rendered on lavapipe.
ostrel_test(app_front_pictures_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture/front_pictures_test.cpp LIBS ostrel_app)
find_package(ZLIB REQUIRED)
ostrel_test(app_title_picture_vk_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture/title_picture_vk_test.cpp
  LIBS ostrel_app ZLIB::ZLIB)
# The program's title screen with a set's title assets already made.
find_package(X11 REQUIRED)
ostrel_test(app_front_pictures_program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/front_pictures_program_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture/title_still_expected.cpp
  LIBS ostrel_app ostrel_synthetic_set X11::X11 DEPENDS ostrel make_synthetic_set)
target_compile_definitions(app_front_pictures_program_tests PRIVATE OSTREL_EXE="$<TARGET_FILE:ostrel>"
                           SYNTHETIC_SET_TOOL="$<TARGET_FILE:make_synthetic_set>")
