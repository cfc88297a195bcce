# Z80 core: the outside single-step suite (zlib-compressed JSON lines), the timing and
# interrupt tables, and an assembled board-like program.
find_package(ZLIB REQUIRED)
z80_guest_program(z80_board_program z80_board_program.asm)
ostrel_test(z80_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/z80_test.cpp ${CMAKE_CURRENT_LIST_DIR}/z80_single_step_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/z80_program_test.cpp
  LIBS ostrel_cpu ZLIB::ZLIB
  DEPENDS guest_z80_board_program)
