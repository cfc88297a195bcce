/* The synthetic program in CROM: image base 0xFFF00000 = crom.bin offset 0x700000. */
ENTRY(_start)
SECTIONS {
  . = 0xFFF00000;
  .config : { KEEP(*(.config)) }
  . = 0xFFF00100;
  .reset : { KEEP(*(.reset)) }
  . = 0xFFF00500;
  .vec500 : { KEEP(*(.vec500)) }
  . = 0xFFF00900;
  .vec900 : { KEEP(*(.vec900)) }
  . = 0xFFF01000;
  .text : { *(.text*) *(.rodata*) *(.sdata2*) }
  /* The program keeps its state in RAM at fixed places: writable sections are refused
     (a reference into a discarded section fails the link). */
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) *(.data*) *(.bss*) *(.sdata*) *(.sbss*) }
}
