// Throughput of the hot path: the reader, the writer and the line rules,
// on lines like those of a real configuration file, in memory.
#include "cfgset.h"
#include "dos_text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string sample_text(std::size_t size)
{
    const std::vector<std::string> lines = {
        "support = \"C:/DRAW/SUPPORT\"   ; path\r\n", "cdlpath = \"C:/DRAW/LIB\"\r\n",
        "; a comment with a few words in it\r\n",   "cdestar = \"SCREEN,MOUSE\"\r\n",
        "units   = \"metric\"\r\n",                  "macpath = \"C:/DRAW/MACROS\"\r\n"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += lines[i % lines.size()];
    return text;
}

byte_source memory_source(const std::string &text)
{
    return [&text, at = std::size_t(0)](char *buf, std::size_t size) mutable {
        const std::size_t n = std::min(size, text.size() - at);
        text.copy(buf, n, at);
        at += n;
        return static_cast<long>(n);
    };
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
        dos_reader in(memory_source(text()));
        std::string line;
        while (read_line(in, line) == read_status::line)
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(read_lines);

void write_lines(benchmark::State &state)
{
    std::vector<std::string> lines;
    {
        dos_reader in(memory_source(text()));
        std::string line;
        while (read_line(in, line) == read_status::line)
            lines.push_back(line);
    }
    std::size_t written = 0;
    for (auto _ : state) {
        dos_writer out([&written](std::string_view bytes) {
            written += bytes.size();
            return true;
        });
        for (const std::string &l : lines)
            write_text(out, l);
        flush_text(out);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(write_lines);

void edit_lines(benchmark::State &state)
{
    std::vector<std::string> lines;
    {
        dos_reader in(memory_source(text()));
        std::string line;
        while (read_line(in, line) == read_status::line)
            lines.push_back(line);
    }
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
