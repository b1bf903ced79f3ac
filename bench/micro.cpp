// Throughput of the hot path: the reader, the writer and the line rules,
// on lines like those of a real configuration file, in memory.
#include "config_copy.h"
#include "dos_text.h"
#include "line_rules.h"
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

void read_lines(benchmark::State &state)
{
    std::size_t count = 0;
    for (auto _ : state) {
        dos_reader in(string_source(text()));
        text_line line;
        while (read_line(in, line) == read_status::line)
            count += line.text.size();
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(read_lines);

// The lines of the sample text, each with its LF.
std::vector<std::string> sample_lines()
{
    std::vector<std::string> lines;
    dos_reader in(string_source(text()));
    text_line line;
    while (read_line(in, line) == read_status::line)
        lines.push_back(std::string(line.text));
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
    write_all_lines(state, [](dos_writer &out, std::string_view l) {
        write_line(out, {l, true});
    });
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

void edit_lines(benchmark::State &state)
{
    const std::vector<std::string> lines = sample_lines();
    std::string work;
    for (auto _ : state) {
        for (const std::string &l : lines) {
            work = l;
            benchmark::DoNotOptimize(edit_config_line(work, "support", "D:\\NEW"));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(edit_lines);

} // namespace

BENCHMARK_MAIN();
