// check.h - the fuzzers' assertion.
//
// check(ok) aborts when ok is false, so that libFuzzer stops on the input
// and keeps it; it stays on in every build, unlike assert.
#pragma once

#include <cstdlib>

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}
