// replace.h - a file replaced whole, or not at all.
//
// Calling sequence:
//   replacement copy;
//   if (!begin_replacement(copy, target, temp_path)) ...   nothing to undo
//   write the new content through copy.file
//   if (sys_error e = commit_replacement(copy)) ...        target as it was
//   // leaving the scope without a commit removes the temporary file
//
// Error contract: begin_replacement gives false when the temporary file
// cannot be created.  commit_replacement syncs, closes and renames the
// temporary file over the target, and gives the first failure; until the
// rename has happened the target keeps its old content, and the
// destructor removes the temporary file.  The destructor only ever rolls
// back, and does nothing after a successful commit.
#pragma once

#include "platform.h"

#include <string>

class replacement
{
public:
    replacement() = default;
    replacement(const replacement &) = delete;
    replacement &operator=(const replacement &) = delete;
    ~replacement() { rollback(); }

    void rollback();

    unique_file file;
    std::string temp_path;
    std::string target_path;
    bool pending = false; // the temporary file exists and is ours
};

bool begin_replacement(replacement &copy, const std::string &target, const std::string &temp_path);
sys_error commit_replacement(replacement &copy);
