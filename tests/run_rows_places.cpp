// The end-to-end rows of DIR and what lies in it: names of any kind and
// form, a config.dat that is a link, a config.$$$ left by another run
// (run_table.h).
#include "run_table.h"

namespace
{

void support_x(const fs::path &d)
{
    write_file(d / "config.dat", "support \"x\"\n");
}

// DIR's config.dat a link to the file in a directory beside DIR.
void link_to_real(const fs::path &d)
{
    fs::create_directories(d.parent_path() / "real");
    write_file(d.parent_path() / "real" / "config.dat", SAMPLE);
    fs::create_symlink("../real/config.dat", d / "config.dat");
}

// A config.$$$ of a run killed midway, larger than the new file.
void stale_temp(const fs::path &d)
{
    sample(d);
    write_file(d / "config.$$$", std::string(100000, 'z'));
}

// A config.$$$ planted as a link to another file.
void planted_link(const fs::path &d)
{
    sample(d);
    write_file(d / "victim", "precious\n");
    fs::create_symlink(d / "victim", d / "config.$$$");
}

const std::string SUPPORT_V = "support \"V\"\r\n";
const std::string NEW_SAMPLE = sample_with_support("D:/NEW");

// One row a case, laid out by hand.
// clang-format off
const run_row ROWS[] = {
    // Install directories carry any name: outside the ANSI code page, and
    // longer than MAX_PATH on Windows.
    {"name_cjk", on::any, sample, {"%D", "support", "D:\\NEW"}, 0, "", "", NEW_SAMPLE,
     "\xe6\x9d\x8e\xe5\x9b\x9b/cad"}, // 李四
    {"name_latin", on::any, sample, {"%D", "support", "D:\\NEW"}, 0, "", "", NEW_SAMPLE,
     "Zo\xc3\xab"}, // Zoë
    {"name_longer_than_max_path", on::any, sample, {"%D", "support", "D:\\NEW"}, 0, "", "", NEW_SAMPLE,
     std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c')},
    // The names are built with "\", which is no separator on POSIX.
    {"backslash", on::any, support_x, {"a\\b", "support", "V"}, 0, "", "", SUPPORT_V, "a/b"},
    {"backslashes_doubled", on::any, support_x, {"a\\\\b", "support", "V"}, 0, "", "", SUPPORT_V, "a/b"},
    {"backslash_at_the_end", on::any, support_x, {"a\\b\\", "support", "V"}, 0, "", "", SUPPORT_V, "a/b"},
    {"slash", on::any, support_x, {"a/b", "support", "V"}, 0, "", "", SUPPORT_V, "a/b"},
    // On POSIX a DIR that begins with two separators is rooted as any
    // other: "\\" is one "/", and "//" is "/".  On Windows it names a share
    // or a device, which scripts/windows runs the table through.
    {"leading_backslash_pair", on::posix, support_x, {"\\%B", "support", "A"}, 0, "", "",
     "support \"A\"\r\n"},
    {"leading_slash_pair", on::posix, support_x, {"/%D", "support", "B"}, 0, "", "",
     "support \"B\"\r\n"},
    // A name or key holding a control character is quoted as a shell
    // reads it back, so that a message stays one line.
    {"name_with_a_line_feed", on::posix, nothing, {"--strict", "a\nb", "support", "V"}, 3, "",
     "cfgset: 'a'$'\\n''b/config.dat': No such file or directory\n", UNCHANGED, "a\nb"},
    {"key_with_a_tab", on::any, sample, {"--strict", "%D", "sup\tport", "V"}, 2, "",
     "cfgset: key 'sup'$'\\t''port': not a key cfgset knows (did you mean 'support'?)\n"},
    // The file a link names is updated, and the link stays.
    {"config_a_link", on::any, link_to_real, {"%D", "support", "V"}, 0, "", "", CHANGED_SAMPLE, "app"},
    // A stale config.$$$ is replaced, never reused.
    {"stale_temp", on::any, stale_temp, {"%D", "support", "V"}, 0, "", "", CHANGED_SAMPLE},
    // Nor does a planted link redirect the write.  Wine shows a unix link
    // to Win32 as the file it names, and its DeleteFile removes that file.
    {"stale_temp_a_link", on::posix, planted_link, {"%D", "support", "V"}, 0, "", "", CHANGED_SAMPLE},
};
// clang-format on

} // namespace

std::span<const run_row> place_rows()
{
    return ROWS;
}
