ENTRY(_start)
SECTIONS {
  . = 0x10000;
  .text : { *(.text*) }
  .rodata : { *(.rodata*) }
  . = ALIGN(0x10000);
  .data : { *(.data*) *(.sdata*) }
  .bss : { *(.sbss*) *(.bss*) *(COMMON) }
  . = 0x08000000;
  .casebuf : { *(.casebuf) }
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
