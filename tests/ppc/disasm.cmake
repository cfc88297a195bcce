# The disassembler against a hand table and, where powerpc-linux-gnu-objdump is installed,
# against its raw-mode text for generated words of every instruction of the table.
ostrel_test(ppc_disasm_tests SOURCES disasm_test.cpp LIBS ostrel_ppc)
