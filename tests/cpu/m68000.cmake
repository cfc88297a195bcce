# The 68000 core: outside single-instruction test data, qemu-m68k differential, interrupt table.
find_package(ZLIB REQUIRED)
ostrel_test(m68000_data_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/m68000_data_test.cpp
  LIBS ostrel_cpu ZLIB::ZLIB)
