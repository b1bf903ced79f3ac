// usage.h - what the tool says about itself.
#pragma once

#include <string_view>

// The text printed for --help and for --version.
std::string_view usage_text();
std::string_view version_text();
