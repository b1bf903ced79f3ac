// What the tool says about itself, for --help and --version.
#include "usage.h"

#ifndef CFGSET_VERSION
#error "CFGSET_VERSION comes from the build"
#endif

// Supplies the fixed texts for --help and --version as views of string literals. Nothing is built
// at run time: the compiler joins the adjacent pieces into one literal per function, and the
// view's length is counted up to its terminating NUL. Literals last as long as the program, so a
// caller may keep either view and has nothing to free. The two functions share no state and may be
// called in any order.
std::string_view usage_text()
{
    // Each piece carries its own \n, as joining adds nothing between pieces: leave one out and two
    // lines of the help run together without a compile error. Backslashes are doubled for the
    // compiler, so 'C:\\CAD' here prints as 'C:\CAD', and a line holding them prints shorter than
    // it looks when columns are lined up.
    return "usage: cfgset DIR KEY VALUE\n"
           "       cfgset [MODIFIER]... [--] DIR KEY VALUE\n"
           "       cfgset [MODIFIER]... --set [--] DIR KEY VALUE [KEY VALUE]...\n"
           "       cfgset [MODIFIER]... --remove [--] DIR cdestar VALUE\n"
           "       cfgset [--strict] --get [--] DIR KEY\n"
           "       cfgset --help | --version\n"
           "\n"
           "Sets one setting in DIR/config.dat: every line whose first seven\n"
           "characters are KEY is changed, and the file is rewritten with CR LF\n"
           "line ends, without anything from a Ctrl-Z on.  A run with nothing to\n"
           "change writes nothing.\n"
           "\n"
           "KEY is one of:\n"
           "  support, cdlpath, macpath, ptnpath, prtpath, cdepath, lsppath\n"
           "          the text between the line's first two double quotes becomes\n"
           "          VALUE, with each \\ (or \\\\) written as /\n"
           "  cdestar VALUE is added to the comma-separated list between the\n"
           "          line's first two double quotes, unless it is listed already;\n"
           "          then config.dat is left as it was\n"
           "\n"
           "modifiers (exact words, in front of DIR; -- ends them):\n"
           "  --verbose    say on stderr what was done, or why nothing was\n"
           "  --porcelain  one line per setting on stdout, for programs:\n"
           "               OUTCOME<TAB>REASON<TAB>KEY<TAB>LINES\n"
           "  --strict     a setting that is skipped is an error (status 2 to 5),\n"
           "               and nothing is written\n"
           "  --dry-run    decide and report as the run would; write nothing\n"
           "  --diff       print the change as a unified diff on stdout\n"
           "modes:\n"
           "  --set        several KEY VALUE pairs in one run: all or none\n"
           "  --remove     take VALUE out of the cdestar list, every occurrence\n"
           "  --get        print the value the first line of KEY holds\n"
           "\n"
           "exit status:\n"
           "  0  changed, or nothing to do: wrong number of arguments, config.dat\n"
           "     missing, read-only or not a regular file, config.$$$ not allowed\n"
           "     in the directory, VALUE there or listed already\n"
           "  1  any other failure (opening, reading, writing, syncing, renaming,\n"
           "     a link owned by another user); config.dat is as it was (if only\n"
           "     the sync of the directory failed, it is updated)\n"
           "  2  VALUE holds a double quote, CR, LF or Ctrl-Z, DIR is empty, or\n"
           "     the options cannot be taken; nothing is touched.  With --strict\n"
           "     or --get: a KEY cfgset does not know\n"
           "  3  with --strict or --get: no config.dat in DIR\n"
           "  4  with --strict or --get: no line holds KEY\n"
           "  5  with --strict: config.dat may not be written, or config.$$$\n"
           "     cannot be created\n"
           "\n"
           "examples:\n"
           "  cfgset 'C:\\CAD' support 'C:\\CAD\\SUPPORT'\n"
           "  cfgset /opt/cad cdestar PLOTTER\n"
           "  cfgset --strict --porcelain --set /opt/cad support S: cdlpath L:\n"
           "  cfgset --get /opt/cad support\n"
           "\n"
           "See cfgset(1) for the details.\n";
}

// The version is fixed when this source is compiled, so a new number shows only after it is
// compiled again. The text ends with a line end of its own, as the help does.
std::string_view version_text()
{
    // CFGSET_VERSION must expand to a quoted string, since it is joined to its neighbours: "1.2"
    // gives "cfgset 1.2", while a bare 1.2 does not compile. The #ifndef above checks only that
    // the macro is defined, not its form. Keep the space before the macro's name, or C++ reads the
    // name as a suffix of the literal.
    return "cfgset " CFGSET_VERSION "\n"
           "Copyright (C) 2026 The cfgset developers\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
