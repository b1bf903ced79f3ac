// Every place that lists the keys lists those of the table: --help, the
// man page and both completions.  A key added or renamed in one place
// only fails here.
#include "harness.h"
#include "line_rules.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace
{

using key_set = std::set<std::string>;

key_set table_keys(bool path_keys_only)
{
    key_set keys;
    for (const config_key &k : CONFIG_KEYS)
        if (!path_keys_only || k.kind == key_kind::path_key)
            keys.insert(std::string(k.name));
    return keys;
}

// The words of the first line that matches line_pattern, from its first
// submatch, split by separator_pattern.
key_set words_of_line(const std::string &text, const std::string &line_pattern,
                      const std::string &separator_pattern)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(line_pattern)))
        return {};
    const std::string list = m[1];
    const std::regex sep(separator_pattern);
    key_set words;
    for (std::sregex_token_iterator it(list.begin(), list.end(), sep, -1), end; it != end; ++it)
        if (it->length() > 0)
            words.insert(*it);
    return words;
}

// All the keys quoted as 'key:description' entries.
key_set described_keys(const std::string &text)
{
    key_set keys;
    const std::regex entry("'([a-z]{7}):");
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
        keys.insert((*it)[1]);
    return keys;
}

std::string source_file(const std::string &name)
{
    return read_file(fs::path(CFGSET_SOURCE_DIR) / name);
}

TEST(KeyList, HelpListsTheTable)
{
    const std::string help = run_cfgset({"--help"}).out;
    EXPECT_EQ(words_of_line(help, "\n  (support,[^\n]*)\n", ", "), table_keys(true));
    EXPECT_EQ(words_of_line(help, "\n  ([a-z]{7}) VALUE is added", " "), key_set{"cdestar"});
}

TEST(KeyList, ManPageListsTheTable)
{
    const std::string man = source_file("man/cfgset.1");
    EXPECT_EQ(words_of_line(man, "\n\\.It Cm (support[^\n]*)\n", " , "), table_keys(true));
    EXPECT_EQ(words_of_line(man, "\n\\.It Cm ([a-z]{7})\n\\.?The list key", " "),
              key_set{"cdestar"});
}

TEST(KeyList, BashCompletionOffersTheTable)
{
    const std::string bash = source_file("completions/cfgset.bash");
    EXPECT_EQ(words_of_line(bash, "\n_cfgset_path_keys='([a-z ]*)'\n", " "), table_keys(true));
    EXPECT_EQ(words_of_line(bash, "compgen -W \"\\$_cfgset_path_keys ([a-z]{7})\"", " "),
              key_set{"cdestar"});
}

TEST(KeyList, ZshCompletionOffersTheTable)
{
    const std::string zsh = source_file("completions/_cfgset");
    EXPECT_EQ(described_keys(zsh), table_keys(false));
    EXPECT_EQ(words_of_line(zsh, "\n *value:([a-z]{7})\\) _message 'name to add'", " "),
              key_set{"cdestar"});
}

} // namespace
