/* The DSB2 music program's image: its ROM at 0, the vector table first. */
ENTRY(_start)
SECTIONS {
  . = 0;
  .text : { *(.text) *(.text.*) *(.rodata) *(.rodata.*) *(.data) }
  /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) }
}
