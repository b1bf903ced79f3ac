// Memory on Windows: the C runtime's malloc and free, and the end of a
// run that has none left, which may allocate nothing more: the system's
// words go into a buffer on the stack, and WriteFile takes the line.
#include "runtime.h"

#include "temp_file.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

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
    char line[320] = "cfgset: memory: ";
    const std::size_t head = std::strlen(line);
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_NOT_ENOUGH_MEMORY, 0, line + head,
                             static_cast<DWORD>(sizeof line - head - 2), nullptr);
    // The system's words end in a full stop and a line end; the tool's
    // messages have neither.
    while (n > 0 && (line[head + n - 1] == '\n' || line[head + n - 1] == '\r' ||
                     line[head + n - 1] == ' ' || line[head + n - 1] == '.'))
        --n;
    line[head + n] = '\n';
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(head + n + 1), &done,
              nullptr);
    ExitProcess(1);
}
