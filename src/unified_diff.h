// unified_diff.h - a unified diff of config.dat and its copy, a line pair
// at a time.
//
// Calling sequence (config_diff.cpp, its one caller):
//   diff_writer d(sink, "DIR/config.dat", "DIR/config.dat");
//   diff_line(d, old, new)   each stored line and the line the copy makes
//                            of it, in order, each with its own line end
//   diff_tail(d, bytes)      after the last pair, when a Ctrl-Z ended the
//                            text: the rest of the file from the Ctrl-Z
//                            on, in pieces as read; the new text has none
//   finish_diff(d)           the last hunk; true when all of it was written
//
// Lines end at a LF, which belongs to the line, as does a CR before it;
// only a text's last line may lack one.  The old line of a pair may stop
// short of its LF when the tail follows: the tail's bytes up to its first
// LF finish that line, and every line after it is removed.  Paired lines
// with the same bytes are context, others a change.  This is how the copy
// goes (one line in, one line out, the text after a Ctrl-Z dropped), and
// it gives what `diff -u --label OLD --label NEW` gives whenever its
// alignment is the same, which it is unless a changed line equals one near
// it; `patch` gives the new text back in every case.  Nothing at all is
// written when the texts are the same.
//
// Memory: the hunk under way, the three lines before it and the line the
// tail is finishing.  A hunk goes to the sink once seven unchanged lines
// follow its last change, or at finish_diff.
//
// Error contract: the sink gives false on a failure and keeps the cause.
// From then on every call returns false and writes nothing more: what the
// sink took is incomplete.
#pragma once

#include "dos_text.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct diff_writer {
    diff_writer(byte_sink snk, std::string_view old_label, std::string_view new_label);
    byte_sink sink;
    std::string labels; // written before the first hunk, if there is one
    bool failed = false;

    // An old line without its LF, which the tail may finish; while
    // pair_waits, new_line is the line it is paired with.
    std::string old_line, new_line;
    bool pair_waits = false;

    // The hunk under way.
    bool in_hunk = false;
    std::deque<std::string> before;           // unchanged lines that may lead the next hunk
    std::string body;                         // the hunk up to its last change run
    std::string removed, added;               // the change run under way
    std::vector<std::string> after;           // unchanged lines since the hunk's last change
    std::uint64_t old_seen = 0, new_seen = 0; // lines paired or removed so far
    std::uint64_t old_start = 0, new_start = 0;
    std::uint64_t old_count = 0, new_count = 0;
};

bool diff_line(diff_writer &d, std::string_view old_line, std::string_view new_line);
bool diff_tail(diff_writer &d, std::string_view bytes);
bool finish_diff(diff_writer &d);
