// cases.h - what every table of test cases shares.
//
// A row derives from cases::named, whose name is what the listing of
// cases shows (not the row's bytes) and what the test is called:
//   struct my_case : cases::named { std::string in, out; };
//   INSTANTIATE_TEST_SUITE_P(Table, MyTest, testing::ValuesIn(ROWS), cases::case_name);
#pragma once

#include <ostream>
#include <string>

namespace cases
{

struct named {
    const char *name;
};

inline std::ostream &operator<<(std::ostream &os, const named &c)
{
    return os << c.name;
}

inline constexpr auto case_name = [](const auto &info) { return std::string(info.param.name); };

} // namespace cases
