// STDERR.COM, for the DOS build's test: COMMAND.COM cannot redirect
// handle 2, so this runs "STDERR.COM FILE PROGRAM TAIL" as PROGRAM TAIL
// with its stderr in FILE (created), and exits with PROGRAM's status.
// Built with the DOS toolchain (cmake/dos-com.cmake), for the test only.
#include <cstdint>
#include <string_view>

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
    movzwl %sp, %esp
    calll stderr_main
    .code16gcc
    .text
)");

extern "C" const char program_prefix[]; // com.ld: offset 0 of the segment

// SP across EXEC, reached through CS.
extern "C" {
std::uint16_t saved_sp;
}

namespace
{

std::uint16_t near_of(const void *p)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

std::uint16_t segment()
{
    std::uint16_t cs;
    asm("mov %%cs, %0" : "=r"(cs));
    return cs;
}

// The carry flag's AX, or 0; AX itself through ax.
int call(std::uint16_t &ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0)
{
    bool carry;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
    return carry ? ax : 0;
}

struct exec_block {
    std::uint16_t environment = 0; // the parent's
    std::uint16_t tail, tail_segment;
    std::uint16_t fcb1, fcb1_segment;
    std::uint16_t fcb2, fcb2_segment;
};

// EXEC may keep no register but CS:IP (DOS 2): SS:SP come back from CS.
int exec(const char *name, exec_block *block)
{
    std::uint16_t ax = 0x4b00;
    bool carry;
    asm volatile("pushl %%ebp\n\t"
                 "movw %%sp, %%cs:saved_sp\n\t"
                 "int $0x21\n\t"
                 "movw %%cs, %%bx\n\t"
                 "movw %%bx, %%ss\n\t"
                 "movw %%cs:saved_sp, %%sp\n\t"
                 "movw %%bx, %%ds\n\t"
                 "movw %%bx, %%es\n\t"
                 "popl %%ebp"
                 : "=@ccc"(carry), "+a"(ax)
                 : "d"(near_of(name)), "b"(near_of(block))
                 : "ecx", "esi", "edi", "memory");
    return carry ? ax : 0;
}

[[noreturn]] void leave(std::uint8_t status)
{
    std::uint16_t ax = 0x4c00 | status;
    call(ax);
    __builtin_unreachable();
}

char file[128], program[128], tail[128];

// The next word of the tail, as ASCIIZ.
std::string_view word(std::string_view &rest, char *to)
{
    while (!rest.empty() && rest[0] == ' ')
        rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && rest[n] != ' ')
        to[n] = rest[n], ++n;
    to[n] = '\0';
    rest.remove_prefix(n);
    return {to, n};
}

} // namespace

extern "C" [[noreturn]] void stderr_main()
{
    std::string_view rest(program_prefix + 0x81, static_cast<unsigned char>(program_prefix[0x80]));
    if (word(rest, file).empty() || word(rest, program).empty())
        leave(255);
    tail[0] = static_cast<char>(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i)
        tail[1 + i] = rest[i];
    tail[1 + rest.size()] = '\r';
    std::uint16_t ax = 0x4a00; // this program keeps its one segment
    if (call(ax, 0x1000))
        leave(254);
    ax = 0x3c00;
    if (call(ax, 0, 0, near_of(file)))
        leave(253);
    const std::uint16_t handle = ax;
    ax = 0x4600; // handle 2 becomes the file
    if (call(ax, handle, 2))
        leave(252);
    const std::uint16_t cs = segment();
    exec_block block{
        0, near_of(tail), cs, near_of(program_prefix + 0x5c), cs, near_of(program_prefix + 0x6c),
        cs};
    if (exec(program, &block))
        leave(251);
    ax = 0x4d00;
    call(ax);
    leave(static_cast<std::uint8_t>(ax));
}
