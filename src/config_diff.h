// config_diff.h - the change a run makes, as diff -u shows it, on stdout.
//
// Calling sequence, once the copy has decided the pairs:
//   sys_error err;
//   diff_status s = write_config_diff(config.file, pairs, label, err);
//
// config.dat is read once more from its start, each line set beside what
// the copy makes of it (edited_line, config_copy.h), and the unified diff
// (unified_diff.h) streamed to stdout, headed "--- label" and "+++ label".
//
// Error contract: err holds the cause of a read_failed (config.dat) or a
// write_failed (stdout); what stdout took is then incomplete.
#pragma once

#include "config_copy.h"
#include "sys.h"

#include <span>
#include <string_view>

enum class diff_status { written, read_failed, write_failed };

diff_status write_config_diff(const unique_file &file, std::span<const copy_pair> pairs,
                              std::string_view label, sys_error &err);
