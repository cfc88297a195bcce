# Tile layers, wide margins and the widescreen HUD spread.
ostrel_test(video_tiles_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tile_layers_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wide_margins_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/spread_test.cpp
  LIBS ostrel_tiles)
ostrel_test(video_tiles_env_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tile_env_test.cpp LIBS ostrel_tiles)
ostrel_test(video_tiles_board_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tile_board_test.cpp LIBS ostrel_board ostrel_tiles)
