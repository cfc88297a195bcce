# MPEG audio decoder: streams encoded at build time with twolame from a synthetic signal and
# decoded with mpg123 (32-bit float) as the reference.

add_executable(mpeg_testgen ${CMAKE_CURRENT_LIST_DIR}/mpeg_testgen.cpp)

# name rate channels mode(s j d m) kbit/s allocation-table flags(- crc free)
set(mpeg_cases
  "s44_128_stereo 44100 2 s 128 0 -"
  "s44_64_stereo 44100 2 s 64 2 -"
  "s44_192_mono 44100 1 m 192 1 -"
  "s44_80_mono_crc 44100 1 m 80 0 crc"
  "s44_192_joint 44100 2 j 192 1 -"
  "s44_112_joint_crc 44100 2 j 112 0 crc"
  "s48_32_mono 48000 1 m 32 2 -"
  "s48_64_joint 48000 2 j 64 2 -"
  "s48_256_dual_crc 48000 2 d 256 0 crc"
  "s48_192_stereo_free 48000 2 s 192 0 free"
  "s48_96_mono_free_crc 48000 1 m 96 0 free+crc"
  "s32_48_mono 32000 1 m 48 3 -"
  "s32_96_stereo_crc 32000 2 s 96 3 crc"
  "s32_64_joint 32000 2 j 64 3 -"
  "s32_384_stereo 32000 2 s 384 1 -"
  "s32_160_dual 32000 2 d 160 0 -"
)

set(mpeg_dir ${CMAKE_CURRENT_BINARY_DIR}/mpeg)
file(MAKE_DIRECTORY ${mpeg_dir})
set(mpeg_outputs)
set(mpeg_case_lines)
set(seed 1)
foreach(c IN LISTS mpeg_cases)
  separate_arguments(f UNIX_COMMAND "${c}")
  list(GET f 0 name)
  list(GET f 1 rate)
  list(GET f 2 channels)
  list(GET f 3 mode)
  list(GET f 4 kbps)
  list(GET f 5 table)
  list(GET f 6 flags)
  set(extra)
  if(flags MATCHES "crc")
    list(APPEND extra -p)
  endif()
  if(flags MATCHES "free")
    list(APPEND extra --freeformat)
  endif()
  set(joint 0)
  if(mode STREQUAL "j")
    set(joint 1)
  endif()
  set(base ${mpeg_dir}/${name})
  add_custom_command(OUTPUT ${base}.mp2 ${base}.f32
    COMMAND mpeg_testgen ${base}.wav ${rate} ${channels} 0.8 ${seed}
    COMMAND ${OSTREL_TWOLAME} --quiet -m ${mode} -b ${kbps} ${extra} ${base}.wav ${base}.mp2
    COMMAND ${OSTREL_MPG123} -q -e f32 -O ${base}.f32 ${base}.mp2
    DEPENDS mpeg_testgen
    COMMENT "MPEG test stream ${name}")
  list(APPEND mpeg_outputs ${base}.mp2 ${base}.f32)
  string(APPEND mpeg_case_lines "    {\"${name}\", ${rate}, ${channels}, ${table}, ${joint}},\n")
  math(EXPR seed "${seed} + 1")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/mpeg_cases.h
  CONTENT "// Generated from tests/sound/mpeg.cmake.\n#pragma once\n#define MPEG_STREAM_DIR \"${mpeg_dir}\"\nstruct MpegCase {\n  const char* name;\n  int rate, channels, table;\n  bool joint;\n};\ninline constexpr MpegCase mpeg_cases[] = {\n${mpeg_case_lines}};\n" @ONLY)

add_custom_target(mpeg_streams DEPENDS ${mpeg_outputs})
ostrel_test(mpeg_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mpeg_test.cpp LIBS ostrel_sound ostrel_plat
            DEPENDS mpeg_streams)
target_include_directories(mpeg_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
