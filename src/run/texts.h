// The program's fixed texts: banner, usage and warranty.
#pragma once

#include <string_view>

namespace ruskod {

void print_banner();
void print_usage();
void print_warranty();

// Writes `message` to standard error at once.
void print_message(std::string_view message);

}  // namespace ruskod
