# Z80 core: the outside single-step suite (zlib-compressed JSON lines) and the timing and
# interrupt tables.
find_package(ZLIB REQUIRED)
ostrel_test(z80_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/z80_test.cpp ${CMAKE_CURRENT_LIST_DIR}/z80_single_step_test.cpp
  LIBS ostrel_cpu ZLIB::ZLIB)
