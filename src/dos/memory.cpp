// Memory on DOS: what is left of the one 64 KiB segment between the end of
// the program and its stack (com.ld), first fit over a list of free blocks
// kept in address order and merged on release.  The run asks for a few
// blocks and strings that grow by doubling, so that this stays small.
#include "runtime.h"

#include "dos.h"

#include <cstdint>

extern "C" char heap_start[];    // com.ld: the end of .bss
extern "C" char stack_reserve[]; // com.ld: its address is the stack's size
// SP as DOS gave it, stored by start.cpp.
extern "C" {
std::uint16_t dos_stack_top;
}

namespace
{

struct free_block {
    std::size_t size; // of the whole block, this header included
    free_block *next;
};

constexpr std::size_t HEADER = sizeof(std::size_t);
constexpr std::size_t SMALLEST = sizeof(free_block);

free_block *free_list;
bool ready;

void set_up()
{
    ready = true;
    const auto at = reinterpret_cast<std::uintptr_t>(heap_start);
    const std::uintptr_t start = (at + 3) & ~3u;
    const auto reserve = reinterpret_cast<std::uintptr_t>(stack_reserve);
    if (dos_stack_top < reserve || dos_stack_top - reserve < start + SMALLEST)
        return;
    // From the symbol itself, so that the heap stays a pointer into memory.
    free_list = reinterpret_cast<free_block *>(heap_start + (start - at));
    free_list->size = (dos_stack_top - reserve - start) & ~3u;
    free_list->next = nullptr;
}

} // namespace

void *sys_allocate(std::size_t n)
{
    if (!ready)
        set_up();
    if (n > 0xfff0)
        return nullptr;
    std::size_t need = (n + HEADER + 3) & ~std::size_t{3};
    if (need < SMALLEST)
        need = SMALLEST;
    for (free_block **at = &free_list; *at != nullptr; at = &(*at)->next) {
        free_block *b = *at;
        if (b->size < need)
            continue;
        if (b->size - need >= SMALLEST) {
            auto *rest = reinterpret_cast<free_block *>(reinterpret_cast<char *>(b) + need);
            rest->size = b->size - need;
            rest->next = b->next;
            *at = rest;
            b->size = need;
        } else {
            *at = b->next;
        }
        return reinterpret_cast<char *>(b) + HEADER;
    }
    return nullptr;
}

void sys_release(void *p)
{
    if (p == nullptr)
        return;
    auto *b = reinterpret_cast<free_block *>(static_cast<char *>(p) - HEADER);
    free_block *prev = nullptr, *next = free_list;
    while (next != nullptr && next < b)
        prev = next, next = next->next;
    const auto ends_at = [](free_block *x, free_block *y) {
        return reinterpret_cast<char *>(x) + x->size == reinterpret_cast<char *>(y);
    };
    b->next = next;
    if (next != nullptr && ends_at(b, next)) {
        b->size += next->size;
        b->next = next->next;
    }
    if (prev == nullptr) {
        free_list = b;
    } else if (ends_at(prev, b)) {
        prev->size += b->size;
        prev->next = b->next;
    } else {
        prev->next = b;
    }
}

void sys_out_of_memory()
{
    end_run("cfgset: memory: Cannot allocate memory\r\n", 1);
}
