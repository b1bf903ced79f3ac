#include "command_line.h"

// Running out of memory ends the run in operator new (runtime.h), which
// removes config.$$$ and says so: nothing is thrown to be caught here.
int main(int argc, char **argv)
{
    return update_config(argc, argv);
}
