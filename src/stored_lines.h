// stored_lines.h - config.dat as stored, a line at a time.
//
// Calling sequence:
//   walk_status s = walk_stored_lines(source, each_line, tail);
//
// each_line gets every line of the text as its bytes are stored, its line
// end (LF, or CR LF) with it; the last may have none.  The text ends at
// the first Ctrl-Z: tail then gets that Ctrl-Z and everything after it,
// in pieces.  A line is whole, however long; the view is valid only
// during the call.  --get reads the value back this way, and --diff sets
// each old line beside the new one.
//
// Error contract: the source keeps the cause of its failure; each_line
// and tail give false to stop the walk (a failed write, or found).
#pragma once

#include "dos_text.h"

#include <functional>
#include <string_view>

enum class walk_status { done, stopped, read_failed };

using line_taker = std::function<bool(std::string_view bytes)>;

walk_status walk_stored_lines(const byte_source &from, const line_taker &each_line,
                              const line_taker &tail, std::size_t block_size = COPY_BLOCK_SIZE);
