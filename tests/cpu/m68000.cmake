# The 68000 core: outside single-instruction test data, qemu-m68k differential, interrupt table.
find_package(ZLIB REQUIRED)
ostrel_test(m68000_data_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/m68000_data_test.cpp
  LIBS ostrel_cpu ZLIB::ZLIB)
m68k_guest_program(m68k_diff SOURCES guest/m68k_diff.S LDSCRIPT guest/m68k_diff.ld
  LDFLAGS -Wl,--no-warn-rwx-segments)
ostrel_test(m68000_qemu_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/m68000_qemu_test.cpp
  LIBS ostrel_cpu DEPENDS guest_m68k_diff)
ostrel_test(m68000_irq_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/m68000_irq_test.cpp LIBS ostrel_cpu)
