/* com.ld - the layout of cfgset.com: DOS loads the file at 100h of one
   64 KiB segment, after the program segment prefix, and jumps to its first
   byte.  Code and data come first, then .bss (cleared by start.cpp), the
   heap, and the stack at the top of the segment.

   The budget, checked here at every link: the code at most CODE_BUDGET
   bytes, and between the end of .bss and the stack at least HEAP_FLOOR
   bytes of heap, which holds the copy's three blocks of 4 KiB and a
   selected line of 4 KiB as the string grows (the line and its copy
   before the edit, and the old buffer while a larger one is filled).
   The stack keeps STACK_RESERVE bytes. */

ENTRY(_start)

CODE_BUDGET = 40960;
HEAP_FLOOR = 28672;
stack_reserve = 4096;
program_prefix = 0;

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.start)) *(.text .text.*) }
    __code_end = .;
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing may need a constructor before main: there is no one to run it. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    heap_start = .;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) }
}

ASSERT(SIZEOF(.init_array) == 0, "cfgset.com: a static constructor, which nothing would run")
ASSERT(__code_end - 0x100 <= CODE_BUDGET, "cfgset.com: the code is over its budget of 40 KB")
ASSERT(0x10000 - stack_reserve - heap_start >= HEAP_FLOOR,
       "cfgset.com: too little of the segment is left for the heap")
