#pragma once
// PowerPC disassembler built from the instruction table: one word in the base mnemonics and
// operand syntax of objdump's raw mode ("addi    r3,0,1", "bc      12,eq,0x1004").
#include <cstdint>
#include <string>

namespace ppc {

// The word at address; ".long 0x..." for a word the interpreter treats as unknown.
std::string disassemble(uint32_t word, uint32_t address);

}  // namespace ppc
