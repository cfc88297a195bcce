# The front end's pictures: title assets, course pictures and crops, the title still's frame;
# the title still and byte-flipped title scenes rendered on lavapipe.
ostrel_test(app_front_pictures_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/front_pictures_test.cpp LIBS ostrel_app)
find_package(ZLIB REQUIRED)
ostrel_test(app_title_picture_vk_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/title_picture_vk_test.cpp
  LIBS ostrel_app ZLIB::ZLIB)
