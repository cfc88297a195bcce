/* The sound program's image: the board maps it at 0x600000 and copies its first 16 bytes to
   RAM as the reset vectors. */
ENTRY(_start)
SECTIONS {
  . = 0x600000;
  .text : { *(.text) *(.text.*) *(.rodata) *(.rodata.*) *(.data) }
  /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) }
}
