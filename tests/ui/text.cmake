# Typefaces, text, the atlas and the arcade font.
ostrel_test(ui_text_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp ${CMAKE_CURRENT_LIST_DIR}/atlas_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/arcade_font_test.cpp
  LIBS ostrel_ui)
# The PNG writer, checked against stb_image and libpng.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
ostrel_test(ui_png_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_test.cpp LIBS ostrel_ui PNG::PNG ZLIB::ZLIB)
