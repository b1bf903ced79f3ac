// The porcelain words and the statuses of --strict.
#include "outcome.h"

std::string porcelain_line(const setting_result &r, std::string_view key)
{
    std::string line(OUTCOME_TOKENS[static_cast<std::size_t>(r.out)]);
    line.append("\t").append(REASON_TOKENS[static_cast<std::size_t>(r.why)]);
    line.append("\t").append(key).append("\t");
    line.append(r.lines == 0 ? std::string("-") : std::to_string(r.lines));
    return line + "\n";
}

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
    default:
        return 0;
    }
}
