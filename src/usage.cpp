// What the tool says about itself, for --help and --version.
#include "usage.h"

#ifndef CFGSET_VERSION
#error "CFGSET_VERSION comes from the build"
#endif

std::string_view usage_text()
{
    return "usage: cfgset [--verbose] DIR KEY VALUE\n"
           "       cfgset --help | --version\n"
           "\n"
           "Sets one setting in DIR/config.dat: every line whose first seven\n"
           "characters are KEY is changed, and the file is rewritten with CR LF\n"
           "line ends, without anything from a Ctrl-Z on.  With --verbose it\n"
           "says on stderr what it did, or why it did nothing.\n"
           "\n"
           "KEY is one of:\n"
           "  support, cdlpath, macpath, ptnpath, prtpath, cdepath, lsppath\n"
           "          the text between the line's first two double quotes becomes\n"
           "          VALUE, with each \\ (or \\\\) written as /\n"
           "  cdestar VALUE is added to the comma-separated list between the\n"
           "          line's first two double quotes, unless it is listed already;\n"
           "          then config.dat is left as it was\n"
           "\n"
           "exit status:\n"
           "  0  updated, or nothing to do: wrong number of arguments, config.dat\n"
           "     missing, read-only or not a regular file, config.$$$ not allowed\n"
           "     in the directory, VALUE listed already\n"
           "  1  any other failure (opening, reading, writing, syncing, renaming,\n"
           "     a link owned by another user); config.dat is as it was (if only\n"
           "     the sync of the directory failed, it is updated)\n"
           "  2  VALUE holds a double quote, CR, LF or Ctrl-Z, or DIR is empty;\n"
           "     nothing is touched\n"
           "\n"
"examples:\n"
           "  cfgset 'C:\\CAD' support 'C:\\CAD\\SUPPORT'\n"
           "  cfgset /opt/cad cdestar PLOTTER\n"
           "\n"
           "See cfgset(1) for the details.\n";
}

std::string_view version_text()
{
    return "cfgset " CFGSET_VERSION "\n"
           "Copyright (C) 2026 The cfgset developers\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
