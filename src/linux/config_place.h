// config_place.h - where config.dat is, as the Linux platform files hold it:
// the part of config_file (config_open.h) that only they use.
#pragma once

#include "sys.h"

struct config_place {
    unique_file directory; // the directory that holds the file
    // Where the directory took no lock: config.$$$ then has a lock of its
    // own, held from its creation until after the rename.
    bool temp_apart = false;
    mutable run_lock temp_lock;
};
