# Fails when a C or C++ file under src/, tests/, bench/ or tools/ differs from what
# clang-format makes of it with the tree's .clang-format.
# Usage: cmake -DROOT=<source folder> -DCLANG_FORMAT=<program> -P check_format.cmake
if(NOT ROOT OR NOT CLANG_FORMAT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -DCLANG_FORMAT=<program> -P check_format.cmake")
endif()
set(files)
foreach(dir src tests bench tools)
  file(GLOB_RECURSE found ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.c)
  list(APPEND files ${found})
endforeach()
list(LENGTH files count)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE result ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  string(REGEX MATCHALL "[^\n]*error:[^\n]*" faults "${out}")
  list(LENGTH faults n)
  list(SUBLIST faults 0 20 shown)
  string(REPLACE ";" "\n" shown "${shown}")
  message(FATAL_ERROR "${shown}\nformat: ${n} places differ from .clang-format (clang-format -i on the files named)")
endif()
message(STATUS "format: ${count} files as .clang-format has them")
