// harness.h - runs the built cfgset on real files in a fresh directory.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of a test.
class temp_dir
{
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

struct run_options {
    fs::path cwd;             // empty: the test's own
    long file_size_limit = 0; // RLIMIT_FSIZE in bytes; 0: none
    int timeout_seconds = 20;
};

struct run_result {
    int status = -1; // exit status; -1 when killed or timed out
    std::string out;
    std::string err;
    long max_rss_kib = 0;
};

run_result run_cfgset(const std::vector<std::string> &args, const run_options &opt = {});
run_result run_command(const std::vector<std::string> &argv, const run_options &opt = {});

std::string read_file(const fs::path &p);
void write_file(const fs::path &p, const std::string &bytes);

// Everything a directory holds: name, kind, mode and content of each
// entry, so that "left as it was" can be checked byte for byte.
std::map<std::string, std::string> snapshot(const fs::path &dir);
