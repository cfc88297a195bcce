# Whole-program check: the PowerPC workload run to bench_exit on the interpreter must
# leave the checksum (r3 and bench_result) that the same program computes under qemu-ppc.
set(pp ${CMAKE_CURRENT_BINARY_DIR}/ppc_program)
set(pp_src ${OSTREL_PPC_WORKLOAD_DIR})
file(MAKE_DIRECTORY ${pp})
add_custom_command(OUTPUT ${pp}/guest.bin ${pp}/guest.sym
  COMMAND sh ${pp_src}/build.sh ${pp} 200
  DEPENDS ${pp_src}/build.sh ${pp_src}/guest.c ${pp_src}/start.S ${pp_src}/guest.ld VERBATIM)
# The same program with an entry that prints the checksum (flags as build.sh uses them).
add_custom_command(OUTPUT ${pp}/qemu_result.bin
  COMMAND ${PPC_GCC} -mcpu=603e -O2 -ffreestanding -fno-builtin -nostdlib -static -msdata=none
          -fno-tree-loop-distribute-patterns -Wl,--no-warn-rwx-segments,--build-id=none
          -fno-asynchronous-unwind-tables -DROUNDS=200 -T ${pp_src}/guest.ld -o ${pp}/qemu_guest.elf
          ${CMAKE_CURRENT_SOURCE_DIR}/program/qemu_start.S ${pp_src}/guest.c
  COMMAND sh -c "${QEMU_PPC} -cpu 603e_v1.3 ${pp}/qemu_guest.elf > ${pp}/qemu_result.tmp && mv ${pp}/qemu_result.tmp ${pp}/qemu_result.bin"
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/program/qemu_start.S ${pp_src}/guest.c ${pp_src}/guest.ld VERBATIM)
add_custom_target(ppc_program_guest DEPENDS ${pp}/guest.bin ${pp}/guest.sym ${pp}/qemu_result.bin)
ostrel_test(ppc_program_tests SOURCES program_test.cpp LIBS ostrel_ppc DEPENDS ppc_program_guest)
target_compile_definitions(ppc_program_tests PRIVATE PPC_PROGRAM_DIR="${pp}")
