// The int 21h services, every one through the same call: a tiny-model
// program has one segment, so DS already holds every name and buffer.
#include "dos.h"

// The program segment prefix, at offset 0 of the one segment (com.ld).
extern "C" const char program_prefix[];

namespace
{

// Registers for one call, in and out. The zero defaults let a caller name just the ones its
// service takes, in the order ax, bx, cx, dx.
struct regs {
    std::uint16_t ax, bx = 0, cx = 0, dx = 0;
};

// The error code when the carry flag is set, else 0.
int int21(regs &r)
{
    bool carry;
    // All four registers are both input and output because services answer in them. The memory
    // clobber is needed since DOS reads names and fills buffers through addresses the compiler
    // cannot follow.
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "memory");
    return carry ? r.ax : 0;
}

std::uint16_t near_of(const void *p)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

int by_name(std::uint16_t ax, const char *name, std::uint16_t cx = 0)
{
    regs r{ax, 0, cx, near_of(name)};
    return int21(r);
}

int on_handle(std::uint16_t ax, dos_handle h)
{
    regs r{ax, h};
    return int21(r);
}

} // namespace

std::string_view dos_error_text(int code)
{
    switch (code) {
    case FILE_NOT_FOUND:
        return "File not found";
    case PATH_NOT_FOUND:
        return "Path not found";
    case 4:
        return "Too many open files";
    case ACCESS_DENIED:
        return "Access denied";
    case 15:
        return "Invalid drive";
    case WRITE_PROTECTED:
        return "Write-protected disk";
    case 21:
        return "Drive not ready";
    case 29:
        return "Write fault";
    case 30:
        return "Read fault";
    case 32:
        return "Sharing violation";
    case DISK_FULL:
        return "Disk full";
    default:
        return "General failure";
    }
}

int dos_attributes(const char *name, std::uint8_t &attr)
{
    regs r{0x4300, 0, 0, near_of(name)};
    const int e = int21(r);
    attr = static_cast<std::uint8_t>(r.cx);
    return e;
}

int dos_set_attributes(const char *name, std::uint8_t attr)
{
    return by_name(0x4301, name, attr);
}

int dos_open(const char *name, dos_handle &h)
{
    regs r{0x3d00, 0, 0, near_of(name)};
    const int e = int21(r);
    // After a failure this is the error code and no handle, so the caller must test the result
    // before using or closing h.
    h = r.ax;
    return e;
}

int dos_create(const char *name, dos_handle &h)
{
    regs r{0x3c00, 0, 0, near_of(name)};
    const int e = int21(r);
    h = r.ax;
    return e;
}

int dos_is_device(dos_handle h, bool &device)
{
    regs r{0x4400, h};
    const int e = int21(r);
    // Bit 7 of the device information word is set for a character device and clear for a disk
    // file.
    device = (r.dx & 0x80) != 0;
    return e;
}

int dos_read_at(dos_handle h, std::uint32_t offset, char *buf, std::size_t size, std::size_t &n)
{
    n = 0;
    // Service 42h with AL 0 seeks from the start, the offset split over CX and DX: 0x12345 gives
    // CX 1 and DX 0x2345.
    regs seek{0x4200, h, static_cast<std::uint16_t>(offset >> 16),
              static_cast<std::uint16_t>(offset)};
    if (int e = int21(seek))
        return e;
    regs r{0x3f00, h, static_cast<std::uint16_t>(size), near_of(buf)};
    const int e = int21(r);
    // On failure AX holds the error code, which must not pass for a byte count.
    n = e ? 0 : r.ax;
    return e;
}

int dos_write(dos_handle h, std::string_view bytes)
{
    // One call takes less than 64 KiB; a write of 0 bytes would truncate.
    while (!bytes.empty()) {
        // 40000 bytes go out as 32768 and then 7232.
        const std::uint16_t want =
            static_cast<std::uint16_t>(bytes.size() < 0x8000 ? bytes.size() : 0x8000);
        regs r{0x4000, h, want, near_of(bytes.data())};
        if (int e = int21(r))
            return e;
        // DOS reports a full disk as a short count with the carry flag clear, so int21 alone would
        // call it a success.
        if (r.ax < want)
            return DISK_FULL;
        bytes.remove_prefix(want);
    }
    return 0;
}

int dos_commit(dos_handle h)
{
    return dos_version() >= 330 ? on_handle(0x6800, h) : 0;
}

int dos_close(dos_handle h)
{
    return on_handle(0x3e00, h);
}

int dos_delete(const char *name)
{
    return by_name(0x4100, name);
}

int dos_rename(const char *from, const char *to)
{
    regs r{0x5600, 0, 0, near_of(from)};
    // Service 56h takes the new name in ES:DI. regs has no DI, hence a call of its own, which
    // relies on ES holding the one segment as DS does.
    const std::uint16_t di = near_of(to);
    bool carry;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(r.ax) : "d"(r.dx), "D"(di) : "memory");
    return carry ? r.ax : 0;
}

void dos_exit(int status)
{
    // DOS takes the status from AL, so only its low byte is kept: 2 gives AX 0x4c02.
    regs r{static_cast<std::uint16_t>(0x4c00 | (status & 0xff))};
    int21(r);
    __builtin_unreachable();
}

unsigned dos_version()
{
    regs r{0x3000};
    int21(r);
    // The major version comes in AL and the minor in AH: DOS 3.30 gives 0x1e03, so 3 * 100 + 30 =
    // 330.
    return (r.ax & 0xff) * 100u + (r.ax >> 8);
}

std::string_view command_tail(bool &maybe_cut)
{
    // The prefix holds the tail's length at 80h and its text from 81h. A length of 127 gives 126
    // characters and sets maybe_cut.
    const std::size_t n = static_cast<unsigned char>(program_prefix[0x80]);
    maybe_cut = n >= 126;
    return {program_prefix + 0x81, n < 126 ? n : 126};
}

extern "C" void dos_break();    // start.cpp
extern "C" void dos_critical(); // start.cpp

void install_handlers()
{
    // Service 25h points the interrupt in AL at DS:DX: 23h is Ctrl-C, and 24h below is the
    // critical error.
    regs r{0x2523, 0, 0, near_of(reinterpret_cast<const void *>(&dos_break))};
    int21(r);
    if (dos_version() >= 300) {
        regs c{0x2524, 0, 0, near_of(reinterpret_cast<const void *>(&dos_critical))};
        int21(c);
    }
}
