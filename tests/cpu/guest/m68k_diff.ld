ENTRY(_start)
SECTIONS
{
    . = 0x10000;
    .text : { *(.text*) }
    .data : { *(.data*) *(.bss*) }
    . = 0x100000;
    .codebuf (NOLOAD) : { *(.codebuf) }
    . = 0x200000;
    .window (NOLOAD) : { *(.window) }
}
