// Memory on Linux: malloc and free, and the end of a run that has none
// left, which may allocate nothing more (the message is put together on
// the stack and written with write(2)).
#include "runtime.h"

#include "signals.h"
#include "temp_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// glibc's first malloc costs three calls a run (getrandom for its heap's
// key, brk twice), which the strings of the name and the copy's buffers need.
void *sys_allocate(std::size_t n)
{
    return std::malloc(n);
}

void sys_release(void *p)
{
    std::free(p);
}

void sys_out_of_memory()
{
    remove_temp_at_once();
    char line[128] = "cfgset: memory: ";
    std::strncat(line, std::strerror(ENOMEM), sizeof line - std::strlen(line) - 2);
    std::strcat(line, "\n");
    ignore_broken_pipe();
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, std::strlen(line));
    ::_exit(1);
}
