# cmake -DIN=file -DOUT=source.cpp -DNAMESPACE=ns -DNAME=name -P embed_bytes.cmake
# Writes OUT, a C++ source defining ns::name (the bytes of IN followed by one NUL, as
# unsigned char) and ns::nameSize (the byte count of IN), so a data file is part of the
# program byte for byte.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)  # CMake's expressions have no {n}
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
get_filename_component(from "${IN}" NAME)
set(text "// Generated from ${from} by embed_bytes.cmake; do not edit.\n#include <cstddef>\n\nnamespace ${NAMESPACE} {\n\n")
string(APPEND text "extern const unsigned char ${NAME}[] = {\n  ${bytes}0};\nextern const std::size_t ${NAME}Size = ${size};\n\n")
string(APPEND text "}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
