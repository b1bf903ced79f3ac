// What the tool says about itself, for --help and --version.
#include "usage.h"

#ifndef CFGSET_VERSION
#error "CFGSET_VERSION comes from the build"
#endif

std::string_view usage_text()
{
    return "usage: cfgset DIR KEY VALUE\n"
           "\n"
           "Sets one setting in the file config.dat of the directory DIR.  Every\n"
           "line whose first seven characters are KEY is changed; the file is\n"
           "rewritten with CR LF line ends, and anything after a Ctrl-Z is dropped.\n"
           "\n"
           "keys:\n"
           "  support cdlpath macpath ptnpath prtpath cdepath lsppath\n"
           "          set the text between the line's first two double quotes\n"
           "          to VALUE, with each \\ (or \\\\) written as /\n"
           "  cdestar add VALUE to the comma-separated list between the line's\n"
           "          first two double quotes, unless it is listed already; if it\n"
           "          is, config.dat is left as it was\n"
           "\n"
           "exit status:\n"
           "  0  done, or nothing to do: wrong number of arguments, config.dat\n"
           "     missing, read-only or not a regular file, config.$$$ cannot be\n"
           "     created, VALUE listed already\n"
           "  1  a read, write, sync or rename failed; config.dat is as it was\n"
           "  2  VALUE holds a double quote, CR, LF or Ctrl-Z; nothing was touched\n"
           "\n"
           "examples:\n"
           "  cfgset C:\\CAD support C:\\CAD\\SUPPORT\n"
           "  cfgset /opt/cad cdestar PLOTTER\n";
}

std::string_view version_text()
{
    return "cfgset " CFGSET_VERSION "\n";
}
