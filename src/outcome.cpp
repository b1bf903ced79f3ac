// The statuses of --strict.
#include "outcome.h"

int strict_status(reason why)
{
    switch (why) {
    case reason::unknown_key:
        return 2;
    case reason::missing:
    case reason::not_regular:
        return 3;
    case reason::no_line:
        return 4;
    case reason::read_only:
    case reason::not_permitted:
    case reason::no_temp:
        return 5;
    // Takes in none, io, value and the others without a case; a reason added later gives 0 until
    // it has one.
    default:
        return 0;
    }
}
