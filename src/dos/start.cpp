// The start of the program, and the two handlers DOS calls into it.  DOS
// loads a .COM at 100h with CS, DS, ES and SS all on the one segment and
// SP at its top; the compiler's code keeps 32-bit registers, whose upper
// halves must start clear.  Nothing else is in this file: the directives
// below change how the assembler reads what follows them.
asm(R"(
    .section .start, "ax", @progbits
    .code16
    .globl _start
_start:
    cld
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    mov %sp, dos_stack_top
    movzwl %sp, %esp
    calll cfgset_main

# Ctrl-C and Ctrl-Break: DOS calls int 23h on the run's own stack, with
# the registers of the call it was in, which on_break may end or resume.
    .globl dos_break
dos_break:
    pushal
    push %ds
    push %es
    push %cs
    pop %ds
    push %cs
    pop %es
    cld
    calll on_break
    pop %es
    pop %ds
    popal
    iret

# A critical error (int 24h) fails the call that met it, instead of
# asking Abort, Retry, Fail? of a batch file that nobody watches.
    .globl dos_critical
dos_critical:
    mov $3, %al
    iret
    .code16gcc
    .text
)");
