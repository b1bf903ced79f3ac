// hold_file FILE MS [lock|shared]: holds FILE open for MS milliseconds, as an
// indexer or a virus scanner does: reading, and sharing reading and
// writing but not deletion, which keeps the file from being replaced.
// With "lock": makes FILE if need be and holds an exclusive byte-range
// lock on its first byte, as a run of cfgset holds config.lck, but never
// shows a run's progress; with "shared", a shared one, as a run that only
// reads holds it.  Says "held" on stdout once it holds it; status 1 when
// it cannot.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    const bool shared = argc == 4 && std::strcmp(argv[3], "shared") == 0;
    const bool lock = shared || (argc == 4 && std::strcmp(argv[3], "lock") == 0);
    if (argc != 3 && !lock) {
        std::fputs("usage: hold_file FILE MS [lock|shared]\n", stderr);
        return 2;
    }
    HANDLE h = lock ? CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                    : CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    if (h == INVALID_HANDLE_VALUE ||
        (lock && !LockFileEx(h, (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | LOCKFILE_FAIL_IMMEDIATELY,
                             0, 1, 0, &at))) {
        std::fprintf(stderr, "hold_file: %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    CloseHandle(h);
    return 0;
}
