// walk.h - a name resolved one component at a time (Linux;
// config_open.cpp is its one user).
//
// Calling sequence:
//   walk_end end;
//   walk(name, end, by_components)  end.parent, end.base, end.link_owners,
//                                    end.readable
//   check_link_owners(end.link_owners, owner of the file)
//
// Error contract: each returns a sys_error: the system's code for a name
// that cannot be walked, NOT_REGULAR for a name that ends in ".", ".." or
// "/", MAGIC_LINK for a file that is itself a link of /proc, FOREIGN_LINK
// for a link owned by another user.  Each step is taken from a descriptor
// of the directory before it, so nothing switched meanwhile can send the
// walk elsewhere.
#pragma once

#include "sys.h"

#include <string>
#include <sys/types.h>
#include <vector>

// Where a name leads: the directory that holds the file (an O_PATH
// descriptor, or one open for reading where readable), the file's own
// name in it, and the owners of the links met on the way.
struct walk_end {
    unique_file parent;
    std::string base;
    std::vector<uid_t> link_owners;
    bool readable = false;
};

// The tool's name: "\" as well as "/" separate its components.  Where no
// link is on the way to the directory, the kernel walks it at once
// (end.readable), and the file itself is not looked at: should it be a
// link (LINK_AT_END), the walk by_components follows it.
sys_error walk(const std::string &name, walk_end &end, bool by_components);

// Inside the Linux platform files only: the file a walk at once ends in
// is a link.
inline constexpr sys_error LINK_AT_END{-101};

// The kernel's rule for links in sticky directories, made unconditional:
// a link that another user planted never decides which file root writes.
sys_error check_link_owners(const std::vector<uid_t> &owners, uid_t file_owner);

// The text of the link open as link (an O_PATH descriptor of it).
sys_error read_link(const unique_file &link, std::string &text);
