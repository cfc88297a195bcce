# cmake -DINPUT=f.bin -DOUTPUT=f.cpp -DNAME=symbol -P embed.cmake
# Writes the file's bytes as a C++ array: const unsigned char NAME[] and NAME_size.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" body "${body}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}.\n#include <cstddef>\nextern const unsigned char ${NAME}[] = {\n${body}\n};\nextern const size_t ${NAME}_size = ${bytes};\n")
