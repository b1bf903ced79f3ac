// find_value.h - the value of the first line a key selects, found a block
// at a time: what --get prints.
//
// Calling sequence:
//   std::string value;
//   find_status s = find_value(source, key, value);
//
// The first line of the text (up to the first Ctrl-Z, dos_text.h) that
// begins with key and holds two double quotes gives what lies between
// them; lines of the key without them are passed over, as the rules pass
// them.  Only the lines that begin with the key's first two bytes are
// looked at; the rest go by at next_stop's pace.  The tests' line reader
// (tests/reference.h) is the rule this keeps.
//
// Error contract: read_failed when the source fails (it keeps the cause);
// value is set only when found.
#pragma once

#include "dos_text.h"

#include <cstddef>
#include <string>
#include <string_view>

enum class find_status { found, not_found, read_failed };

find_status find_value(const byte_source &from, std::string_view key, std::string &value,
                       std::size_t block_size = COPY_BLOCK_SIZE);
