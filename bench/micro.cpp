// Throughput of the hot path: the scan, the writer, the line rules and
// the whole copy, on lines like those of a real configuration file, in
// memory.
#include "config_copy.h"
#include "dos_text.h"
#include "line_rules.h"
#include "reference.h"
#include "string_io.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

std::string sample_text(std::size_t size)
{
    const std::vector<std::string> lines = {"support = \"C:/DRAW/SUPPORT\"   ; path\r\n",
                                            "cdlpath = \"C:/DRAW/LIB\"\r\n",
                                            "; a comment with a few words in it\r\n",
                                            "cdestar = \"SCREEN,MOUSE\"\r\n",
                                            "units   = \"metric\"\r\n",
                                            "macpath = \"C:/DRAW/MACROS\"\r\n"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += lines[i % lines.size()];
    return text;
}

const std::string &text()
{
    static const std::string t = sample_text(8 << 20);
    return t;
}

// The copy's scan alone, over text that needs no change: every line that
// begins with the su of support is a stop, looked at and passed.
void scan_text(benchmark::State &state)
{
    const std::string_view t = text();
    std::size_t stops = 0;
    for (auto _ : state) {
        for (std::size_t i = next_stop(t, 0, '\n', "support"); i < t.size();
             i = next_stop(t, i + 1, '\n', "support"))
            ++stops;
        benchmark::DoNotOptimize(stops);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(scan_text);

// The lines of the sample text, without their line ends.
std::vector<std::string> sample_lines()
{
    std::vector<std::string> lines;
    for (const owned_line &l : read_lines(text(), SIZE_MAX, COPY_BLOCK_SIZE))
        lines.push_back(l.text);
    return lines;
}

// Writes every sample line once per iteration with write_one.
template <typename Write> void write_all_lines(benchmark::State &state, Write write_one)
{
    const std::vector<std::string> lines = sample_lines();
    std::size_t written = 0;
    for (auto _ : state) {
        dos_writer out([&written](std::string_view bytes) {
            written += bytes.size();
            return true;
        });
        for (const std::string &l : lines)
            write_one(out, l);
        flush_text(out);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

// Lines passed through as read.
void write_lines(benchmark::State &state)
{
    write_all_lines(state, [](dos_writer &out, std::string_view l) { write_line(out, {l, true}); });
}
BENCHMARK(write_lines);

// The whole copy in memory: read, select, edit the support lines, write.
void copy_text(benchmark::State &state)
{
    std::string out;
    copy_counts counts;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(
            copy_config(string_source(text()), string_sink(out), "support", "D:\\NEW", counts));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(copy_text);

// The path rule on the lines that support selects.
void edit_lines(benchmark::State &state)
{
    std::vector<std::string> lines = sample_lines();
    std::erase_if(lines, [](const std::string &l) { return !l.starts_with("support"); });
    const config_key &rule = *find_key("support");
    std::string work;
    for (auto _ : state) {
        for (const std::string &l : lines) {
            work = l;
            benchmark::DoNotOptimize(apply_key_rule(rule, work, "D:\\NEW"));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(edit_lines);

} // namespace

BENCHMARK_MAIN();
