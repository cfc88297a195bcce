# Guest programs built from source at build time, as flat images for the emulated processors
# (the toolchains are found by RequiredTools.cmake).

# Sets srcs, deps and ld (the -T option) from G_SOURCES and G_LDSCRIPT, relative to this folder.
macro(_guest_inputs)
  set(srcs)
  foreach(s IN LISTS G_SOURCES)
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND srcs ${abs})
  endforeach()
  set(ld)
  set(deps ${srcs})
  if(G_LDSCRIPT)
    get_filename_component(ldabs ${G_LDSCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(ld -T ${ldabs})
    list(APPEND deps ${ldabs})
  endif()
endmacro()

# ppc_guest_program(NAME SOURCES f.S f.c ... [LDSCRIPT file] [CFLAGS ...] [LDFLAGS ...] [HEADERS f.h ...])
# Writes ${CMAKE_CURRENT_BINARY_DIR}/NAME.elf and NAME.bin; the target is guest_NAME. HEADERS
# rebuild the program when they change.
function(ppc_guest_program name)
  cmake_parse_arguments(G "" "LDSCRIPT" "SOURCES;CFLAGS;LDFLAGS;HEADERS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  _guest_inputs()
  foreach(h IN LISTS G_HEADERS)
    get_filename_component(abs ${h} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND deps ${abs})
  endforeach()
  add_custom_command(OUTPUT ${out}.elf ${out}.bin
    COMMAND ${PPC_GCC} -mcpu=603e -mbig-endian -nostdlib -static -ffreestanding -fno-pic -O2
            -ffp-contract=off -Wl,--build-id=none ${G_CFLAGS} ${ld} ${G_LDFLAGS} -o ${out}.elf ${srcs}
    COMMAND ${PPC_OBJCOPY} -O binary ${out}.elf ${out}.bin
    DEPENDS ${deps} VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${out}.elf ${out}.bin)
endfunction()

# m68k_guest_program(NAME SOURCES f.s|f.c ... [CFLAGS ...] [LDFLAGS ...]) -> NAME.elf, NAME.bin
function(m68k_guest_program name)
  cmake_parse_arguments(G "" "LDSCRIPT" "SOURCES;CFLAGS;LDFLAGS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  _guest_inputs()
  add_custom_command(OUTPUT ${out}.elf ${out}.bin
    COMMAND ${M68K_GCC} -m68000 -nostdlib -static -ffreestanding -O2 -Wa,-m68000 -Wl,--build-id=none
            ${G_CFLAGS} ${ld} ${G_LDFLAGS} -o ${out}.elf ${srcs}
    COMMAND ${M68K_OBJCOPY} -O binary ${out}.elf ${out}.bin
    DEPENDS ${deps} VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${out}.elf ${out}.bin)
endfunction()

# z80_guest_program(NAME SOURCE f.asm) -> NAME.bin
function(z80_guest_program name source)
  get_filename_component(abs ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Z80ASM} -o ${out} ${abs}
    DEPENDS ${abs} VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${out})
endfunction()
