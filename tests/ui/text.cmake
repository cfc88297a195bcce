# Typefaces, text, the atlas and the arcade font.
ostrel_test(ui_text_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp ${CMAKE_CURRENT_LIST_DIR}/atlas_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/arcade_font_test.cpp
  LIBS ostrel_ui)
