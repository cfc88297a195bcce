# The PowerPC workload (200 rounds) recompiled and interpreted end in the same state.
set(rw_dir ${CMAKE_CURRENT_BINARY_DIR}/workload)
set(rw_src ${OSTREL_PPC_WORKLOAD_DIR})
add_custom_command(OUTPUT ${rw_dir}/guest.bin ${rw_dir}/guest.sym
  COMMAND sh ${rw_src}/build.sh ${rw_dir} 200
  DEPENDS ${rw_src}/build.sh ${rw_src}/guest.c ${rw_src}/start.S ${rw_src}/guest.ld VERBATIM)
add_custom_target(rec_workload_guest DEPENDS ${rw_dir}/guest.bin ${rw_dir}/guest.sym)
ostrel_test(rec_workload_tests SOURCES workload_test.cpp LIBS ostrel_rec ostrel_ppc DEPENDS rec_workload_guest)
target_compile_definitions(rec_workload_tests PRIVATE REC_WORKLOAD_DIR="${rw_dir}")
