// config_copy.h - config.dat copied as DOS text, the selected lines edited.
//
// Calling sequence, for the settings of one run:
//   copy_pair pairs[] = {{key, value, find_key(key)}, ...};
//   copy_counts counts;
//   copy_status s = copy_config(source, {sink, start}, pairs, counts);
// or, for one setting, written whole to the sink:
//   copy_status s = copy_config(source, sink, key, value, counts);
//
// The copy reads the source as DOS text (dos_text.h), passes the lines no
// key selects through as they were read, gives each selected line to its
// key's rule (line_rules.h), and writes every line with CR LF if it had a
// line end.  It knows nothing of files: the run hands it the two.
//
// With a start function, nothing is written until the first byte where
// the copy differs from the source: start is called once, with how many
// bytes of the source came before that byte unchanged (the caller puts
// them first), and the rest goes to the sink.  A copy that never differs
// writes nothing and never calls start: counts.differs says which.
//
// Error contract: the source, the sink and start keep the causes of their
// own failures; the outcome says which of them failed (start counts as
// the sink).  After anything but copied, what the sink took is incomplete
// and must not be used.
#pragma once

#include "dos_text.h"
#include "line_rules.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

enum class copy_status {
    copied,       // every line, up to the end of the text, went to the sink
    abandoned,    // a list value is listed already: nothing is to change
    read_failed,  // the source failed
    write_failed, // the sink failed
};

// One setting, and what the copy did to the lines its key selects.
struct copy_pair {
    std::string_view key;
    std::string_view value;
    const config_key *rule;   // the key's entry; nullptr: its lines do not change
    bool remove = false;      // the list rule takes the value out instead
    std::size_t selected = 0; // lines the key selects, with a rule for them
    std::size_t changed = 0;  // of those, lines the rule changed
    std::size_t quoted = 0;   // of those, lines with their two double quotes
};

// What the copy did to the lines, for a run that is asked to say it, and
// where the text ended.
struct copy_counts {
    std::size_t selected = 0; // of every pair together
    std::size_t changed = 0;
    bool ctrl_z = false;       // the text ended at a Ctrl-Z, not at the end of the file
    bool differs = false;      // the copy is not the source byte for byte
    std::size_t abandoned = 0; // which pair abandoned the copy
};

struct copy_target {
    byte_sink sink;
    std::function<bool(std::uint64_t same)> start; // empty: every byte to the sink
};

// block_size: how much one read asks for, and the writer gathers; tests
// make it small, so that every boundary falls everywhere.
copy_status copy_config(const byte_source &from, const copy_target &to, std::span<copy_pair> pairs,
                        copy_counts &counts, std::size_t block_size = COPY_BLOCK_SIZE);
copy_status copy_config(const byte_source &from, byte_sink to, std::string_view key,
                        std::string_view value, copy_counts &counts,
                        std::size_t block_size = COPY_BLOCK_SIZE);

// The pair's rule on a line its key selects (line_rules.h): the list
// rule's add or remove, or the path rule.  (copy_pair.cpp)
line_outcome apply_pair(const copy_pair &p, std::string &line);
// Counts a selected line, before and after its rule, for the pair's
// setting; gives whether it changed.  (copy_pair.cpp)
bool count_line(copy_pair &p, std::string_view before, std::string_view after);

// A line as stored (its line end, LF or CR LF, included; the last line
// may have none) as the copy writes it: for the tool's diff.
std::string edited_line(std::string_view stored, std::span<const copy_pair> pairs);
