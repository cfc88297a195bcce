# Music boards: small DSB2 (68000) and DSB1 (Z80) programs, and an MPEG image of test streams
# encoded with twolame at build time and decoded with mpg123 as the reference.

m68k_guest_program(dsb2_prog SOURCES dsb2_prog.s LDSCRIPT dsb2_prog.ld LDFLAGS -Wl,--no-warn-rwx-segments)
z80_guest_program(dsbz80_prog dsbz80_prog.asm)

# name rate channels mode kbit/s seconds seed (the signal generator is mpeg.cmake's)
set(dsb_streams
  "a44 44100 2 s 128 0.35 101"
  "b32 32000 1 m 48 0.35 102"
  "c48 48000 2 j 96 0.3 103"
)
set(dsb_dir ${CMAKE_CURRENT_BINARY_DIR}/dsb_mpeg)
file(MAKE_DIRECTORY ${dsb_dir})
set(dsb_outputs)
foreach(s IN LISTS dsb_streams)
  separate_arguments(f UNIX_COMMAND "${s}")
  list(GET f 0 name)
  list(GET f 1 rate)
  list(GET f 2 channels)
  list(GET f 3 mode)
  list(GET f 4 kbps)
  list(GET f 5 seconds)
  list(GET f 6 seed)
  set(base ${dsb_dir}/${name})
  add_custom_command(OUTPUT ${base}.mp2 ${base}.f32
    COMMAND mpeg_testgen ${base}.wav ${rate} ${channels} ${seconds} ${seed}
    COMMAND ${OSTREL_TWOLAME} --quiet -m ${mode} -b ${kbps} ${base}.wav ${base}.mp2
    COMMAND ${OSTREL_MPG123} -q -e f32 -O ${base}.f32 ${base}.mp2
    DEPENDS mpeg_testgen
    COMMENT "music board test stream ${name}")
  list(APPEND dsb_outputs ${base}.mp2 ${base}.f32)
endforeach()

add_custom_target(dsb_streams DEPENDS ${dsb_outputs})
ostrel_test(dsb_tests SOURCES dsb_test.cpp LIBS ostrel_sound ostrel_plat
            DEPENDS guest_dsb2_prog guest_dsbz80_prog dsb_streams)
target_compile_definitions(dsb_tests PRIVATE DSB_STREAM_DIR="${dsb_dir}")

# The music boards in whole board frames of the synthetic set.
ostrel_test(dsb_frame_tests SOURCES dsb_frame_test.cpp LIBS ostrel_board ostrel_synthetic_set
            DEPENDS guest_dsb2_prog guest_dsbz80_prog dsb_streams)
target_compile_definitions(dsb_frame_tests PRIVATE DSB_STREAM_DIR="${dsb_dir}")
