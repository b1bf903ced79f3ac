// platform_common.h - what every platform's files hold alike, written once
// (for the platform files only; the rest of the tool never includes it).
//
// Calling sequence:
//   open_config(...) { return until_settled([&] { return open_once(...); }); }
//   where open_once gives OPEN_AGAIN when the name changed under it.
//
// Error contract: until_settled gives the first result that is not
// OPEN_AGAIN, or CHANGED_NAME after MAX_ATTEMPTS of them.
#pragma once

#include "sys.h"

// The name of the new content's file, beside config.dat.
inline constexpr const char TEMP_NAME[] = "config.$$$";

// A name that changes under the run this often is being switched on
// purpose; the run gives up rather than chase it.
inline constexpr int MAX_ATTEMPTS = 100;
// Inside the platform files only: the name changed between the walk and
// the open.
inline constexpr sys_error OPEN_AGAIN{-100};

template <class Attempt> sys_error until_settled(Attempt attempt)
{
    for (int i = 0; i < MAX_ATTEMPTS; ++i) {
        const sys_error e = attempt();
        if (e.code != OPEN_AGAIN.code)
            return e;
    }
    return CHANGED_NAME;
}
