// reference.h - the plain way of reading and editing config.dat, a whole
// line at a time: what the tool's block scan must give, byte for byte.
// The tests, the fuzzers and the micro-benchmarks hold the copy to it.
//
// Calling sequence:
//   dos_reader in(source);              source fills a buffer from the file
//   text_line line;
//   while (read_line(in, line) == read_status::line) ...
//   edit_config_line(line, key, value)  one line: selection, then the rule
//   reference_copy(file, key, value, out, counts)   the whole copy
//   reference_copy(file, pairs, out, counts)         of several settings
//
// The reading keeps the conventions of dos_text.h.  A line is handed out
// as a view, most often straight into the reader's buffer, valid until the
// next read_line.
//
// Error contract: after read_status::failed the text is incomplete.  The
// rules cannot fail (line_rules.h).
#pragma once

#include "config_copy.h"
#include "dos_text.h"
#include "line_rules.h"
#include "string_io.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct dos_reader {
    explicit dos_reader(byte_source src, std::size_t block_size = COPY_BLOCK_SIZE);
    byte_source source;
    std::unique_ptr<char[]> block;
    std::size_t block_size;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool at_end = false; // end of file or Ctrl-Z met: the block holds the rest
    bool ctrl_z = false; // the text ended at a Ctrl-Z, whatever follows it
    std::string carry;   // a line that runs over the end of a block
};

enum class read_status { line, end, failed };

// A block that holds the whole file: the reader's lines are the same
// whatever its block, and a block of COPY_BLOCK_SIZE for each small file
// of a table cost the sanitizers' allocator more than the copy it checks.
inline std::size_t whole_file_block(std::string_view file)
{
    return file.size() + 1;
}

// Reads the next whole line, however long.
read_status read_line(dos_reader &in, text_line &line);

// The first KEY_FIELD_WIDTH characters of the line, or the whole line
// when it is shorter.
std::string_view key_field(std::string_view line);

// Whether the key selects the line.
bool selects(std::string_view line, std::string_view key);

// Selection and rule together: a line the key does not select comes back
// unchanged.
line_outcome edit_config_line(std::string &line, std::string_view key, std::string_view value);

// Every line of file, read through blocks of block bytes from a source
// that hands out chunk bytes at a time.
std::vector<owned_line> read_lines(std::string_view file, std::size_t chunk, std::size_t block);

// The copy done through the line reader and the rules, a line at a time;
// a line goes to the first pair whose key selects it.  The pairs' counts
// and the totals are as copy_config keeps them.
copy_status reference_copy(std::string_view file, std::span<copy_pair> pairs, std::string &out,
                           copy_counts &counts);
copy_status reference_copy(std::string_view file, std::string_view key, std::string_view value,
                           std::string &out, copy_counts &counts);
