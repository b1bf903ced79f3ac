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
# A 386 can change the IOPL and NT bits of FLAGS in real mode; an 8086
# holds them set and a 286 clear, and would stop at the first 32-bit
# instruction below.
    pushf
    pop %ax
    mov %ax, %cx
    xor $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    xor %cx, %ax
    test $0x7000, %ax
    jnz 1f
    mov $no_386, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4c01, %ax
    int $0x21
no_386:
    .ascii "cfgset: needs a 386 or later\r\n$"
1:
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
