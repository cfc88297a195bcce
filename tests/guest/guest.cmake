# Tiny guest programs of each kind, proving the cross toolchains build flat images.
ppc_guest_program(hello_ppc SOURCES hello_ppc.S)
m68k_guest_program(hello_m68k SOURCES hello_m68k.s)
z80_guest_program(hello_z80 hello_z80.asm)
ostrel_test(guest_tests SOURCES guest_test.cpp LIBS ostrel_plat
            DEPENDS guest_hello_ppc guest_hello_m68k guest_hello_z80)
