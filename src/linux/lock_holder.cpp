// The holders of a flock as /proc shows them: /proc/locks for their PIDs,
// /proc/PID/comm for whether each is a run of cfgset, /proc/PID/stat and
// /proc/PID/io for whether it is getting on.
#include "lock_holder.h"

#include "fd.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

// The whole of a small /proc file, or "" when it cannot be read.
std::string slurp(const std::string &path)
{
    std::string text;
    const unique_file f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!f)
        return text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd_of(f), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

std::uint64_t number(std::string_view s)
{
    std::uint64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    return (h ^ v) * 1099511628211ull + 0x9e3779b97f4a7c15ull;
}

// The words of a line, split at spaces.
template <typename Each> void each_word(std::string_view line, Each each)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t end = std::min(line.find(' ', i), line.size());
        if (end > i)
            each(line.substr(i, end - i));
        i = end + 1;
    }
}

// What moves while a run works: its CPU time (the 14th and 15th fields of
// stat, counted after the command name, which may hold spaces), and the
// bytes it had read from or written for the storage.
std::uint64_t work_of(const std::string &proc, bool &on_disk)
{
    const std::string stat = slurp(proc + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return 0;
    std::uint64_t work = 0;
    int field = 2;
    each_word(std::string_view(stat).substr(paren + 1), [&](std::string_view w) {
        ++field;
        if (field == 3)
            on_disk = on_disk || w == "D";
        else if (field == 14 || field == 15)
            work = mix(work, number(w));
    });
    const std::string io = slurp(proc + "/io");
    for (const char *key : {"read_bytes: ", "write_bytes: "})
        if (const std::size_t at = io.find(key); at != std::string::npos)
            work =
                mix(work, number(std::string_view(io).substr(at + std::string_view(key).size())));
    return work;
}

} // namespace

holder_look look_at_holders(int fd)
{
    holder_look look;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0)
        return look;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string own = slurp("/proc/self/comm");
    const std::string locks = slurp("/proc/locks");
    for (std::size_t at = 0; at < locks.size();) {
        const std::size_t end = std::min(locks.find('\n', at), locks.size());
        const std::string_view line = std::string_view(locks).substr(at, end - at);
        at = end + 1;
        // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF"; a waiter's line
        // has "->" after the number, and is no holder.
        std::string_view words[6];
        int n = 0;
        each_word(line, [&](std::string_view w) {
            if (n < 6)
                words[n++] = w;
        });
        if (n < 6 || words[1] != "FLOCK" || words[5] != id)
            continue;
        const std::uint64_t pid = number(words[4]);
        if (pid == 0)
            continue;
        look.work = mix(look.work, pid);
        const std::string proc = "/proc/" + std::to_string(pid);
        if (own.empty() || slurp(proc + "/comm") != own)
            continue;
        look.work = mix(look.work, work_of(proc, look.on_disk));
        look.seen = true;
    }
    return look;
}
