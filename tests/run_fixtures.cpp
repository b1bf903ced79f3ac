// The end-to-end table's set-ups and shared messages, and the table as
// one list (run_table.h).
#include "rewrite_rows.h"
#include "run_table.h"

#include <sys/stat.h>

// Puts a directory into the state a row starts from, words the messages several rows expect, and
// joins the rows of every table into one list. A row names one of these set-ups, which gets the
// directory's path and writes config.dat or puts something in its way; the row's arguments and
// messages write that directory as %D. The expected contents are derived from the same SAMPLE the
// set-ups write, so the two change together.
void sample(const fs::path &d)
{
    write_file(d / "config.dat", SAMPLE);
}

void sample_with_ctrl_z(const fs::path &d)
{
    write_file(d / "config.dat", SAMPLE + "\x1a");
}

// Leaves the directory without a config.dat.
void nothing(const fs::path &) {}

void read_only(const fs::path &d)
{
    sample(d);
    // The modes are replaced, not added to, so no write bit is left. The file has to be written
    // before this.
    fs::permissions(d / "config.dat",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

void directory(const fs::path &d)
{
    fs::create_directory(d / "config.dat");
}

void fifo(const fs::path &d)
{
    // A plain open for reading would wait here for a writer that never comes.
    mkfifo((d / "config.dat").c_str(), 0666);
}

void temp_cannot_be_made(const fs::path &d)
{
    sample(d);
    // A directory with something in it yields to neither unlink nor rmdir, so the name config.$$$
    // stays taken.
    fs::create_directories(d / "config.$$$" / "in-the-way");
}

// Wine shows the mode as the read-only attribute, which keeps the file
// from being removed.
void read_only_temp(const fs::path &d)
{
    sample(d);
    write_file(d / "config.$$$", "stale");
    fs::permissions(d / "config.$$$",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

void lf_file(const fs::path &d)
{
    // Bare line feeds: a rewrite ends its lines in CR LF, so even the line not edited changes its
    // bytes.
    write_file(d / "config.dat", "support \"a\"\ncdestar \"A\"\n");
}

void devices(const fs::path &d)
{
    // PLOTTER is once an item between two others and once the whole list.
    write_file(d / "config.dat",
               "cdestar \"SCREEN,PLOTTER,MOUSE\"\r\nx\r\ncdestar \"PLOTTER\"\r\n");
}

void screen_mouse(const fs::path &d)
{
    write_file(d / "config.dat", "cdestar \"SCREEN,MOUSE\"\r\n");
}

void two_macpaths(const fs::path &d)
{
    write_file(d / "config.dat", "macpath \"a\"\r\nmacpath \"a\"\r\n");
}

void several_supports(const fs::path &d)
{
    // One line without quotes, two that can be edited, and one behind the Ctrl-Z, outside the
    // text. The escape \x1a ends at the "s"; a letter from a to f there would be read as part of
    // it.
    write_file(d / "config.dat",
               "support V1\r\nsupport \"a\"\r\nsupport \"b\"\r\n\x1asupport \"c\"\r\n");
}

void large_file(const fs::path &d)
{
    write_file(d / "config.dat", large_config(1024 * 1024));
}

std::string sample_with_support(const std::string &value)
{
    std::string text = SAMPLE;
    // The 10 is the length of "C:/OLD/SUP". The value goes in as it is, so a path must be given as
    // stored, with forward slashes. If SAMPLE lost that text, replace would throw.
    return text.replace(text.find("C:/OLD/SUP"), 10, value);
}

std::string sample_with_list(const std::string &value)
{
    std::string text = SAMPLE;
    // Replaces the whole list, not one item: "A,B,C" is what adding C gives.
    return text.replace(text.find("A,B"), 3, value);
}

const std::string CHANGED_SAMPLE = sample_with_support("V");

// Ends the usage errors. It must stay above UNKNOWN_STICT, which is built from it.
const std::string TRY = "Try 'cfgset --help'.\n";
const std::string UNKNOWN_STICT = "cfgset: unknown option '--stict'\n" + TRY;
const std::string NO_SUCH_CONFIG = "cfgset: %D/config.dat: No such file or directory\n";
const std::string READ_ONLY_CONFIG = "cfgset: %D/config.dat: read-only\n";
const std::string NO_LSPPATH_LINE = "cfgset: %D/config.dat: no line begins with 'lsppath'\n";

std::string unstorable(const std::string &key, const std::string &what)
{
    return "cfgset: value for '" + key + "': holds " + what + ", which config.dat cannot store\n";
}

std::string empty_item(const std::string &key)
{
    return "cfgset: value for '" + key +
           "': holds an empty item between its commas, which names no item\n";
}

// The rewrite table is the DOS build's too, which takes it as key, value,
// bytes before and after; here each is the quiet call on those bytes.
std::vector<run_row> rewrite_table_rows()
{
    std::vector<run_row> rows;
    for (const rewrite_case &c : REWRITE_CASES) {
        // Copied into the set-up, which runs long after this loop.
        const std::string in = c.in;
        rows.push_back({{c.name},
                        on::any,
                        [in](const fs::path &d) { write_file(d / "config.dat", in); },
                        {"%D", c.key, c.value},
                        0,
                        "",
                        "",
                        c.out});
    }
    return rows;
}

std::vector<run_row> all_rows()
{
    std::vector<run_row> rows = rewrite_table_rows();
    // The spans only view their tables; the insert copies the rows. A table not named in this list
    // is never run.
    for (std::span<const run_row> part :
         {outcome_rows(), value_rows(), grammar_rows(), quiet_rows(), place_rows(), link_rows()})
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}
