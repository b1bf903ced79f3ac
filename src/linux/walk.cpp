// The walk of a name, one component at a time, on Linux.
#include "walk.h"

#include "fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace
{

// As many links as the kernel follows in one name.
constexpr int MAX_LINKS = 40;

// "\" is no separator here: the tool builds its name with it, so there it
// becomes "/".  What a link holds is a name of this system's own, and a
// "\" in it is an ordinary character.
std::vector<std::string> components(std::string_view name, bool map_backslash)
{
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '/' || (map_backslash && c == '\\'))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

unique_file start_of(bool absolute)
{
    return unique_file(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Puts a link's text in front of what is left of the name.
sys_error follow(const unique_file &link, std::vector<std::string> &todo, unique_file &at)
{
    std::string text;
    if (sys_error e = read_link(link, text))
        return e;
    if (text.empty())
        return {ENOENT};
    std::vector<std::string> parts = components(text, false);
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
    if (text[0] == '/' && !(at = start_of(true)))
        return last_error();
    return {};
}

// A link of /proc (a process's root, cwd or open files) leads where the
// kernel says, which its text need not tell: in another mount namespace,
// "/" is another root.
bool in_procfs(const unique_file &link)
{
    struct statfs fs {
    };
    return ::fstatfs(fd_of(link), &fs) == 0 && fs.f_type == 0x9FA0; // PROC_SUPER_MAGIC
}

// Such a link on the way is followed by the kernel itself, from its
// directory; config.dat itself as one would leave the run no directory
// to put config.$$$ in.
sys_error follow_magic(const unique_file &at, const std::string &part, bool last, unique_file &next)
{
    if (last)
        return MAGIC_LINK;
    next = open_at(at, part.c_str(), O_PATH | O_DIRECTORY);
    return next ? sys_error{} : last_error();
}

// Where no link is on the way, as is most often so, the kernel walks the
// directory's part in one call, and opens the directory for reading
// (open_config's own use of it); any link, a name it cannot take or a
// kernel without openat2 leaves it to the walk by components, which then
// gives the error.  The file itself is looked at once the lock is had
// (open_config), which sends a link back to the walk by components.
bool walked_at_once(const std::vector<std::string> &parts, bool absolute, walk_end &end)
{
    const std::string &base = parts.back();
    if (base.empty() || base == "." || base == "..")
        return false;
    std::string dir = absolute ? "/" : "./";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (!parts[i].empty()) {
            dir += parts[i];
            dir += '/';
        }
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    unique_file parent(::syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how));
    if (!parent)
        return false;
    end.parent = std::move(parent);
    end.base = base;
    end.readable = true;
    return true;
}

} // namespace

sys_error read_link(const unique_file &link, std::string &text)
{
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(fd_of(link), "", buf.data(), buf.size());
        if (n < 0)
            return last_error();
        if (static_cast<std::size_t>(n) < buf.size()) {
            text.assign(buf, 0, static_cast<std::size_t>(n));
            return {};
        }
        buf.resize(buf.size() * 2);
    }
}

sys_error walk(const std::string &name, walk_end &end, bool by_components)
{
    std::vector<std::string> todo = components(name, true);
    const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
    if (!by_components && walked_at_once(todo, absolute, end))
        return {};
    std::reverse(todo.begin(), todo.end());
    unique_file at = start_of(absolute);
    if (!at)
        return last_error();
    int links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        const bool last = todo.empty();
        if (part.empty() || part == "." || part == "..") {
            if (last)
                return NOT_REGULAR;
            if (part == ".." && !(at = open_at(at, "..", O_PATH | O_DIRECTORY)))
                return last_error();
            continue;
        }
        unique_file next = open_at(at, part.c_str(), O_PATH | O_NOFOLLOW);
        file_status st{};
        if (!next || ::fstat(fd_of(next), &st) != 0)
            return last_error();
        if (S_ISLNK(st.st_mode) && in_procfs(next)) {
            end.link_owners.push_back(st.st_uid);
            if (sys_error e = follow_magic(at, part, last, next))
                return e;
            at = std::move(next);
        } else if (S_ISLNK(st.st_mode)) {
            if (++links > MAX_LINKS)
                return {ELOOP};
            end.link_owners.push_back(st.st_uid);
            if (sys_error e = follow(next, todo, at))
                return e;
        } else if (last) {
            end.parent = std::move(at);
            end.base = part;
            return {};
        } else if (!S_ISDIR(st.st_mode)) {
            return {ENOTDIR};
        } else {
            at = std::move(next);
        }
    }
    return {};
}

sys_error check_link_owners(const std::vector<uid_t> &owners, uid_t file_owner)
{
    for (uid_t owner : owners)
        if (owner != 0 && owner != ::geteuid() && owner != file_owner)
            return FOREIGN_LINK;
    return {};
}
