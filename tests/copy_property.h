// copy_property.h - the one property of the copy, which config_copy_test
// and copy_fuzz both hold it to.
//
// Calling sequence:
//   copy_pair settings[] = {{key, value, find_key(key)}, ...};  distinct keys
//   const std::string why = copy_mismatch(file, settings, {block, chunk, start});
//   why.empty(): the property holds; else the first thing that differs.
//
// copy_config, reading file in blocks of block bytes from a source that
// hands out chunk bytes at a time, gives what reference_copy gives: the
// status, and which setting abandoned the copy; once copied, the bytes,
// each setting's selected and changed lines and their totals, and whether
// a Ctrl-Z ended the text.  counts.differs says whether the copy is the
// file byte for byte.  With a start function: nothing reaches the sink
// before it, it is called once exactly when the copy differs, and the
// bytes it says came first unchanged, taken from the file, then what the
// sink took, are the copy.  And edited_line, line by line, gives the
// copy's bytes too, as --diff sets them beside the old ones.  Before all
// that, for each setting's key, find_value gives the value of the first
// line the reader finds that begins with the key and holds a quoted
// field, or finds none as the reader does (what --get prints); a caller
// that holds a key to that in one call may ask the next for the copy
// alone (values false).
//
// Error contract: none; the settings are copied, so their counts may be
// anything.
#pragma once

#include "config_copy.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct copy_feed {
    std::size_t block = COPY_BLOCK_SIZE;
    std::size_t chunk = SIZE_MAX;
    bool start = false;
    bool values = true;
};

std::string copy_mismatch(std::string_view file, std::span<const copy_pair> settings,
                          const copy_feed &feed);
