// config_copy.h - config.dat copied as DOS text, the selected lines edited.
//
// Calling sequence:
//   copy_counts counts;
//   copy_status s = copy_config(source, sink, key, value, counts);
//
// The copy reads the source as DOS text (dos_text.h), passes the lines the
// key does not select through as they were read, gives each selected line
// to its key's rule (line_rules.h), and writes every line with CR LF if it
// had a line end.  It knows nothing of files: the run hands it the two.
//
// Error contract: the source and the sink keep the causes of their own
// failures; the outcome says which of them failed.  After anything but
// copied, what the sink took is incomplete and must not be used.
#pragma once

#include "dos_text.h"

#include <cstddef>
#include <string_view>

enum class copy_status {
    copied,       // every line, up to the end of the text, went to the sink
    abandoned,    // the value is listed already: nothing is to change
    read_failed,  // the source failed
    write_failed, // the sink failed
};

// What the copy did to the lines, for a run that is asked to say it, and
// where the text ended.
struct copy_counts {
    std::size_t selected = 0; // lines the key selects, with a rule for them
    std::size_t changed = 0;  // of those, lines the rule changed
    bool ctrl_z = false;      // the text ended at a Ctrl-Z, not at the end of the file
};

// block_size: how much one read asks for; tests make it small, so that
// every boundary falls everywhere.
copy_status copy_config(byte_source from, byte_sink to, std::string_view key,
                        std::string_view value, copy_counts &counts,
                        std::size_t block_size = DOS_BLOCK_SIZE);
