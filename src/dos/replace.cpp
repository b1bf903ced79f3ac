// CONFIG.$$$ from its creation to its rename, the clean-up that removes it
// when the run ends early, and the replacement dos.h sets out.
#include "dos.h"

namespace
{

// What an early end must undo.  Only while CONFIG.$$$ is written: once
// CONFIG.DAT has been moved aside, deleting CONFIG.$$$ would leave the
// folder without one, so the replacement then runs to its end.
enum class stage { none, writing, replacing };
stage now = stage::none;
dos_handle temp_handle;
const char *temp_name;

void write_stderr(std::string_view message)
{
    (void)dos_write(STDERR_HANDLE, message);
}

} // namespace

void end_run(std::string_view message, int status)
{
    if (now == stage::writing) {
        (void)dos_close(temp_handle);
        (void)dos_delete(temp_name);
    }
    now = stage::none;
    write_stderr(message);
    dos_exit(status);
}

// From start.cpp's int 23h handler: a replacement under way goes on.
extern "C" void on_break()
{
    if (now != stage::replacing)
        end_run({}, 1);
}

int create_temp(const folder_names &names, dos_handle &temp)
{
    if (int e = dos_delete(names.temp.c_str()); e && e != FILE_NOT_FOUND)
        return e;
    if (int e = dos_create(names.temp.c_str(), temp))
        return e;
    temp_handle = temp;
    temp_name = names.temp.c_str();
    now = stage::writing;
    return 0;
}

int remove_temp(const folder_names &names, dos_handle temp)
{
    (void)dos_close(temp);
    now = stage::none;
    return dos_delete(names.temp.c_str());
}

int replace_config(const folder_names &names, dos_handle temp, std::uint8_t attr,
                   replace_stage &done)
{
    done = replace_stage::not_replaced;
    if (int e = dos_commit(temp)) {
        (void)remove_temp(names, temp);
        return e;
    }
    now = stage::none;
    if (int e = dos_close(temp)) {
        (void)dos_delete(names.temp.c_str());
        return e;
    }
    now = stage::replacing;
    int e = dos_rename(names.config.c_str(), names.old.c_str());
    if (e == 0) {
        e = dos_rename(names.temp.c_str(), names.config.c_str());
        if (e != 0 && dos_rename(names.old.c_str(), names.config.c_str()) != 0) {
            // CONFIG.$$$ and CFGSET.OLD stay: the next run finishes this.
            now = stage::none;
            return e;
        }
    }
    if (e != 0) {
        now = stage::none;
        (void)dos_delete(names.temp.c_str());
        return e;
    }
    done = replace_stage::replaced_old_left;
    if ((attr & HIDDEN_SYSTEM_ATTR) != 0)
        (void)dos_set_attributes(names.config.c_str(), attr & ~READ_ONLY_ATTR);
    e = dos_delete(names.old.c_str());
    now = stage::none;
    return e;
}

int finish_interrupted(const folder_names &names)
{
    std::uint8_t attr;
    if (dos_attributes(names.old.c_str(), attr) != 0)
        return 0;
    const bool config_there = dos_attributes(names.config.c_str(), attr) == 0;
    if (!config_there) {
        if (dos_attributes(names.temp.c_str(), attr) != 0)
            return 0; // CFGSET.OLD alone: left as it is
        now = stage::replacing;
        const int e = dos_rename(names.temp.c_str(), names.config.c_str());
        now = stage::none;
        if (e != 0)
            return e;
    }
    return dos_delete(names.old.c_str());
}
