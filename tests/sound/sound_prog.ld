/* The sound program's image: mapped at 0x600000, its first 16 bytes copied to RAM as the
   reset vectors. */
ENTRY(_start)
SECTIONS {
  . = 0x600000;
  .text : { *(.text) *(.text.*) *(.rodata) *(.rodata.*) *(.data) }
  /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) }
}
