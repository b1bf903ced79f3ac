// dos.h - the DOS build's platform files: the int 21h services they call, and how
// CONFIG.DAT is replaced where DOS cannot rename over a file.
//
// Calling sequence (run.cpp, once a run):
//   finish_interrupted(names)      a replacement cut short ends first
//   dos_attributes(names.config, attr) ... dos_open(names.config, 0, h)
//   create_temp(names, temp)       CONFIG.$$$ made, the clean-up armed
//   ... dos_read(h, ...) ... dos_write(temp, ...) ...
//   replace_config(names, temp, attr)    or remove_temp(names, temp)
//
// Error contract: every call that can fail gives a DOS error code (the
// carry flag's AX), 0 for success; DISK_FULL is the tool's own, for a
// write that took less than it was given.  Nothing here prints or exits,
// but dos_exit and the clean-up's end of a run.
//
// The replacement.  DOS cannot rename over a file, and deleting CONFIG.DAT
// before the rename would leave a folder with none if the machine stopped
// in between.  So the run writes CONFIG.$$$, commits it (int 21h 68h, from
// DOS 3.30 on; earlier, the close writes it out), closes it, moves
// CONFIG.DAT aside as CFGSET.OLD, renames CONFIG.$$$ to CONFIG.DAT and
// deletes CFGSET.OLD.  CFGSET.OLD is this tool's own name, so the states a
// run can find, and what it does with each before anything else:
//   CONFIG.DAT, no CFGSET.OLD        the usual case; a CONFIG.$$$ beside it
//                                    is stale and goes when the run makes
//                                    its own
//   CFGSET.OLD, CONFIG.$$$, no       a run stopped between its two renames,
//     CONFIG.DAT                     after CONFIG.$$$ was complete: it is
//                                    renamed to CONFIG.DAT, CFGSET.OLD
//                                    deleted, and the run goes on
//   CFGSET.OLD and CONFIG.DAT        a run stopped before its last delete:
//                                    CFGSET.OLD is deleted, the run goes on
//   no CONFIG.DAT otherwise          missing: nothing is created or
//                                    renamed; a lone CONFIG.$$$ (installers
//                                    write C:\CONFIG.$$$ while editing
//                                    CONFIG.SYS) and a lone CFGSET.OLD are
//                                    left as they are
// A failed rename of CONFIG.$$$ puts CFGSET.OLD back.  No locks (SHARE is
// not asked for), no links, no directory to sync on DOS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using dos_handle = std::uint16_t;
inline constexpr dos_handle STDOUT_HANDLE = 1;
inline constexpr dos_handle STDERR_HANDLE = 2;

// The codes the run tells apart; the rest are only shown.
inline constexpr int FILE_NOT_FOUND = 2;
inline constexpr int PATH_NOT_FOUND = 3;
inline constexpr int ACCESS_DENIED = 5;
inline constexpr int WRITE_PROTECTED = 19;
inline constexpr int DISK_FULL = 0x100;

// The attribute bits the run reads.
inline constexpr std::uint8_t READ_ONLY_ATTR = 0x01;
inline constexpr std::uint8_t HIDDEN_SYSTEM_ATTR = 0x06;
inline constexpr std::uint8_t DIRECTORY_ATTR = 0x10;

// The words for a code, as the messages show them.
std::string_view dos_error_text(int code);

// Names are ASCIIZ: a std::string's c_str().
int dos_attributes(const char *name, std::uint8_t &attr);
int dos_set_attributes(const char *name, std::uint8_t attr);
int dos_open(const char *name, dos_handle &h);
int dos_create(const char *name, dos_handle &h);
int dos_is_device(dos_handle h, bool &device);
int dos_read_at(dos_handle h, std::uint32_t offset, char *buf, std::size_t size, std::size_t &n);
int dos_write(dos_handle h, std::string_view bytes);
int dos_commit(dos_handle h);
int dos_close(dos_handle h);
int dos_delete(const char *name);
int dos_rename(const char *from, const char *to);
[[noreturn]] void dos_exit(int status);
// The version as major * 100 + minor: 330 for DOS 3.30.
unsigned dos_version();

// The command tail as DOS passed it (at most 126 characters), and
// whether it may have been cut: a tail that fills the field.
std::string_view command_tail(bool &maybe_cut);

// Ctrl-C and Ctrl-Break end the run through the clean-up; a critical
// error (a drive not ready) fails the call instead of asking the user,
// from DOS 3.0 on.
void install_handlers();

// Ends the run at once: a CONFIG.$$$ being written is closed and deleted
// (not once the replacement has begun), the message goes to stderr, and
// the program exits with status.  For memory that ran out, Ctrl-C and a
// fault of the tool's own; it allocates nothing.
[[noreturn]] void end_run(std::string_view message, int status);

// The three names of one folder.
struct folder_names {
    std::string config; // DIR\config.dat
    std::string temp;   // DIR\config.$$$
    std::string old;    // DIR\cfgset.old
};

int finish_interrupted(const folder_names &names);
int create_temp(const folder_names &names, dos_handle &temp);
// Gives up CONFIG.$$$: closed, deleted, the clean-up disarmed.
int remove_temp(const folder_names &names, dos_handle temp);
// The replacement above; attr is CONFIG.DAT's, whose hidden and system
// bits the new file keeps.  stage tells the caller how far it came.
enum class replace_stage { not_replaced, replaced_old_left };
int replace_config(const folder_names &names, dos_handle temp, std::uint8_t attr,
                   replace_stage &stage);
