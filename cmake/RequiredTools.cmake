# Outside programs and files the build and the tests rely on. A missing one stops the configure
# step with its name: the suite is never quietly smaller on a machine that lacks it.

# ostrel_require_program(VAR NAME WHY): VAR is the full path of program NAME.
function(ostrel_require_program var name why)
  find_program(${var} ${name})
  if(NOT ${var})
    message(FATAL_ERROR "${name}: not found (${why}); run scripts/setup")
  endif()
endfunction()

# ostrel_require_file(PATH WHY): PATH must exist.
function(ostrel_require_file path why)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path}: not found (${why}); run scripts/setup")
  endif()
endfunction()

# What the build itself needs: the guest toolchains and the shading-program compiler.
macro(ostrel_require_build_tools)
  ostrel_require_program(PPC_GCC powerpc-linux-gnu-gcc "PowerPC guest programs")
  ostrel_require_program(PPC_OBJCOPY powerpc-linux-gnu-objcopy "PowerPC guest programs")
  ostrel_require_program(PPC_NM powerpc-linux-gnu-nm "PowerPC guest programs")
  ostrel_require_program(M68K_GCC m68k-linux-gnu-gcc "68000 guest programs")
  ostrel_require_program(M68K_AS m68k-linux-gnu-as "68000 guest programs")
  ostrel_require_program(M68K_OBJCOPY m68k-linux-gnu-objcopy "68000 guest programs")
  ostrel_require_program(Z80ASM z80asm "Z80 guest programs")
  ostrel_require_program(GLSLC glslc "the renderer's shading programs")
  ostrel_require_program(SPIRV_VAL spirv-val "the renderer's shading programs")
endmacro()

# The lavapipe driver and the Vulkan validation layers, at the paths the renderer tests use.
set(OSTREL_LAVAPIPE_ICD /usr/share/vulkan/icd.d/lvp_icd.x86_64.json)
set(OSTREL_VALIDATION_LAYER /usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json)

# The references and servers of the tests.
macro(ostrel_require_test_tools)
  ostrel_require_program(OSTREL_TWOLAME twolame "encodes the MPEG test streams")
  ostrel_require_program(OSTREL_MPG123 mpg123 "decodes the MPEG reference output")
  ostrel_require_program(QEMU_PPC qemu-ppc "PowerPC reference runs")
  ostrel_require_program(OSTREL_CLANG_FORMAT clang-format-14 "the formatting check")
  ostrel_require_program(QEMU_M68K qemu-m68k "68000 reference runs")
  ostrel_require_program(PPC_OBJDUMP powerpc-linux-gnu-objdump "disassembly in PowerPC test failures")
  ostrel_require_program(OSTREL_XVFB Xvfb "the X server of the window and whole-program tests")
  ostrel_require_file(${OSTREL_LAVAPIPE_ICD} "the lavapipe Vulkan driver of the renderer tests")
  file(READ ${OSTREL_LAVAPIPE_ICD} icd)
  string(JSON lvp_library ERROR_VARIABLE icd_error GET "${icd}" ICD library_path)
  if(icd_error)
    message(FATAL_ERROR "${OSTREL_LAVAPIPE_ICD}: ${icd_error}; run scripts/setup")
  endif()
  ostrel_require_file(${lvp_library} "the lavapipe Vulkan driver of the renderer tests")
  ostrel_require_file(${OSTREL_VALIDATION_LAYER} "the Vulkan validation layers of the renderer tests")
  find_library(OSTREL_VALIDATION_LIBRARY VkLayer_khronos_validation)
  if(NOT OSTREL_VALIDATION_LIBRARY)
    message(FATAL_ERROR "libVkLayer_khronos_validation.so: not found (the Vulkan validation layers of "
                        "the renderer tests); run scripts/setup")
  endif()
endmacro()
