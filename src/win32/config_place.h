// config_place.h - where config.dat is, as the Windows platform files hold it:
// the part of config_file (config_open.h) that only they use.
#pragma once

#include <string>

struct config_place {
    std::string dir_path; // the directory that holds the file, with its separator
};
