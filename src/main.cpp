#include "message.h"
#include "run.h"
#include "sys.h"

#include <new>

int main(int argc, char **argv)
{
    // The standard library reports a failed allocation by throwing.  Caught
    // here, it unwinds the run, whose destructors remove config.$$$, instead
    // of aborting with the temporary file left behind.
    try {
        return update_config(argc, argv);
    } catch (const std::bad_alloc &) {
        return report("memory", error_text(OUT_OF_MEMORY), 1);
    }
}
