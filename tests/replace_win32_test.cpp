// config.$$$ and --backup's file on Windows at the ends a run of the
// tool cannot be stopped at here: right after the rename, another writer's
// copy under config.dat's name, and a console event (Ctrl-C) between the
// backup and the rename, whose removal goes through remove_temp_at_once as
// the event's does.  Built for Windows only, as src/win32/ is.
#include "backup.h"
#include "config_open.h"
#include "temp_file.h"

#include "handles.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A folder of its own under the temporary folder, removed at the end.
struct folder {
    std::wstring path;
    folder()
    {
        wchar_t tmp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, tmp);
        path = std::wstring(tmp) + L"cfgset-replace-" + std::to_wstring(GetCurrentProcessId()) +
               L"-" + std::to_wstring(GetTickCount64()) + L"\\";
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~folder()
    {
        for (const wchar_t *name : {L"config.dat", L"config.$$$", L"config.bak", L"other"})
            DeleteFileW((path + name).c_str());
        RemoveDirectoryW(path.c_str());
    }
    bool has(const wchar_t *name) const
    {
        return GetFileAttributesW((path + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    void write(const wchar_t *name, const std::string &bytes) const
    {
        const unique_file f = owned(CreateFileW((path + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD n = 0;
        ASSERT_TRUE(f && WriteFile(handle_of(f), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                                   nullptr));
    }
};

// config.dat opened as a run opens it, and this run's config.$$$ made.
void made_copy(const folder &dir, config_file &config)
{
    dir.write(L"config.dat", "support \"A\"\r\n");
    ASSERT_FALSE(open_config(utf8(dir.path) + "config.dat", file_use::update, config));
    hold_cleanup(config);
    unique_file temp;
    ASSERT_FALSE(create_exclusive(config, temp));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(handle_of(temp), "support \"B\"\r\n", 13, &n, nullptr));
}

// As the run does before the rename: config.dat is only read from.
void closed(config_file &config)
{
    config.file = unique_file();
}

TEST(Published, ThisRunsCopyIsOurs)
{
    folder dir;
    config_file config;
    made_copy(dir, config);
    closed(config);
    ASSERT_FALSE(rename_over(config));
    disarm_cleanup();
    EXPECT_FALSE(check_published(config));
}

// Another writer that no lock kept out renamed its own copy over ours.
TEST(Published, AnotherWritersCopyIsNotOurs)
{
    folder dir;
    config_file config;
    made_copy(dir, config);
    closed(config);
    ASSERT_FALSE(rename_over(config));
    disarm_cleanup();
    dir.write(L"other", "support \"C\"\r\n");
    ASSERT_TRUE(MoveFileExW((dir.path + L"other").c_str(), (dir.path + L"config.dat").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(check_published(config).code, NOT_OUR_COPY.code);
}

// Before the rename config.dat is as it was: the backup goes with config.$$$.
TEST(ConsoleEvent, BeforeTheRenameTakesTheBackupWithIt)
{
    folder dir;
    config_file config;
    made_copy(dir, config);
    ASSERT_FALSE(keep_backup(config, "config.bak"));
    ASSERT_TRUE(dir.has(L"config.bak"));
    closed(config);
    remove_temp_at_once();
    EXPECT_FALSE(dir.has(L"config.$$$"));
    EXPECT_FALSE(dir.has(L"config.bak"));
    EXPECT_TRUE(dir.has(L"config.dat"));
}

// The rename done, not yet disarmed: config.dat is replaced, and the old
// file's backup stays.
TEST(ConsoleEvent, AfterTheRenameKeepsTheBackup)
{
    folder dir;
    config_file config;
    made_copy(dir, config);
    ASSERT_FALSE(keep_backup(config, "config.bak"));
    closed(config);
    ASSERT_FALSE(rename_over(config));
    remove_temp_at_once();
    EXPECT_TRUE(dir.has(L"config.bak"));
    EXPECT_TRUE(dir.has(L"config.dat"));
}

} // namespace
