# Differential test of the interpreter against qemu-ppc -cpu 603e_v1.3: ppc_casegen writes the
# cases as assembly, the freestanding harness runs them under qemu and records the resulting
# states, and ppc_diff_tests runs the same cases through ppc::Cpu::step.
# CI runs one chunk of 100000 cases with a fixed seed. A bigger run (chunk i uses seed + i):
#   cmake -DPPC_DIFF_CHUNKS=20 -DPPC_DIFF_SEED=7 <build> && cmake --build <build> --target ppc_diff_tests
#   && ctest --test-dir <build> -R PpcDiff
set(PPC_DIFF_SEED 20261221 CACHE STRING "Seed of the first chunk of PowerPC differential cases")
set(PPC_DIFF_CASES 100000 CACHE STRING "PowerPC differential cases per chunk (at most 300000)")
set(PPC_DIFF_CHUNKS 1 CACHE STRING "Chunks of PowerPC differential cases")
find_program(QEMU_PPC qemu-ppc)
set(pd_src ${CMAKE_CURRENT_SOURCE_DIR}/diff)
set(pd_gen ${PROJECT_SOURCE_DIR}/tools/ppc_casegen)
set(pd_results)
math(EXPR pd_last "${PPC_DIFF_CHUNKS} - 1")
foreach(i RANGE ${pd_last})
  math(EXPR seed "${PPC_DIFF_SEED} + ${i}")
  set(pd ${CMAKE_CURRENT_BINARY_DIR}/ppc_diff/${i})
  file(MAKE_DIRECTORY ${pd})
  add_custom_command(OUTPUT ${pd}/cases.S
    COMMAND ppc_casegen ${seed} ${PPC_DIFF_CASES} ${pd}/cases.S
    DEPENDS ppc_casegen VERBATIM)
  add_custom_command(OUTPUT ${pd}/harness.elf
    COMMAND ${PPC_GCC} -mcpu=603e -mbig-endian -O2 -ffreestanding -fno-builtin -nostdlib -static
            -msdata=none -G 0 -fno-tree-loop-distribute-patterns -ffp-contract=off
            -Wl,--build-id=none,--no-warn-rwx-segments -I${pd_gen} -Wa,-I${pd_src}
            -T ${pd_src}/harness.ld -o ${pd}/harness.elf ${pd_src}/harness.c ${pd_gen}/case_state.c ${pd}/cases.S
    DEPENDS ${pd}/cases.S ${pd_src}/harness.c ${pd_src}/harness_macros.inc ${pd_src}/harness.ld
            ${pd_gen}/case_state.c ${pd_gen}/case_state.h VERBATIM)
  add_custom_command(OUTPUT ${pd}/qemu.bin
    COMMAND sh -c "${QEMU_PPC} -cpu 603e_v1.3 ${pd}/harness.elf > ${pd}/qemu.bin.tmp && mv ${pd}/qemu.bin.tmp ${pd}/qemu.bin"
    DEPENDS ${pd}/harness.elf VERBATIM)
  list(APPEND pd_results ${pd}/qemu.bin)
endforeach()
add_custom_target(ppc_diff_results DEPENDS ${pd_results})
string(REPLACE ";" "," pd_list "${pd_results}")
ostrel_test(ppc_diff_tests SOURCES diff_test.cpp ${pd_gen}/case_state.c LIBS ostrel_ppc DEPENDS ppc_diff_results)
target_include_directories(ppc_diff_tests PRIVATE ${pd_gen})
target_compile_definitions(ppc_diff_tests PRIVATE PPC_DIFF_RESULTS="${pd_list}")
