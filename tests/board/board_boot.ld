/* The board's reset vector: CROM offset 0x700100 is guest address 0xFFF00100. */
ENTRY(_start)
SECTIONS {
  . = 0xFFF00100;
  .text : { *(.text*) *(.rodata*) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.data*) *(.bss*) }
}
