// config_place.h - where config.dat is, as the Windows platform files hold it:
// the part of config_file (config_open.h) that only they use.
#pragma once

#include <cstdint>
#include <string>

// A file or a directory by what no name changes: its volume's serial
// number and its index on that volume (handles.h's identity_of).
struct file_identity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const file_identity &) const = default;
};

struct config_place {
    std::string dir_path; // the directory that holds the file, with its separator
    // The config.$$$ this run made, where a rename keeps its index (not
    // FAT): check_published looks for it under config.dat's name.
    mutable file_identity own_temp;
    mutable bool own_temp_known = false;
};
