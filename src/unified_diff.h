// unified_diff.h - a unified diff of config.dat and its copy, as it is made.
//
// Calling sequence:
//   diff_writer d(sink, "DIR/config.dat", "DIR/config.dat");
//   diff_same(d, bytes)      bytes both texts hold at this point
//   diff_old(d, bytes)       bytes only the old text holds here
//   diff_new(d, bytes)       bytes only the new text holds here
//   ... in the order of the texts, then
//   finish_diff(d)           the last hunk; true when all of it was written
//
// The old text is every diff_same and diff_old piece in the order given,
// the new one every diff_same and diff_new piece.  Pieces may start and
// end anywhere, inside a line too.  Lines end at a LF, which belongs to
// the line, as does a CR before it.  The n-th line of the old text is
// paired with the n-th line of the new one: the same bytes are context,
// others a change; lines past the end of the shorter text are removed or
// added.  This is how the copy goes (one line in, one line out, the text
// after a Ctrl-Z dropped), and it gives what `diff -u --label OLD --label
// NEW` gives whenever its alignment is the same, which it is unless a
// changed line equals one near it; `patch` gives the new text back in
// every case.  Nothing at all is written when the texts are the same.
//
// The copy gives its spans of unchanged bytes to diff_same; a LF that
// becomes CR LF as diff_old("\n") and diff_new("\r\n"); a selected line as
// diff_old of the line as read and diff_new of the line as written, each
// with its own line end; and, when a Ctrl-Z ended the text, the rest of
// the file from the Ctrl-Z on to diff_old, read to its end.
//
// Memory: the hunk under way and the three lines before it.  A hunk goes
// to the sink once seven unchanged lines follow its last change, or at
// finish_diff.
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

    // Lines read, not yet paired with the other text's.
    std::string old_part, new_part; // a line not yet ended
    std::deque<std::string> old_lines, new_lines;

    // The hunk under way.
    bool in_hunk = false;
    std::deque<std::string> before;           // unchanged lines that may lead the next hunk
    std::string body;                         // the hunk up to its last change run
    std::string removed, added;               // the change run under way
    std::vector<std::string> after;           // unchanged lines since the hunk's last change
    std::uint64_t old_seen = 0, new_seen = 0; // lines paired or removed/added so far
    std::uint64_t old_start = 0, new_start = 0;
    std::uint64_t old_count = 0, new_count = 0;
};

bool diff_same(diff_writer &d, std::string_view bytes);
bool diff_old(diff_writer &d, std::string_view bytes);
bool diff_new(diff_writer &d, std::string_view bytes);
bool finish_diff(diff_writer &d);
