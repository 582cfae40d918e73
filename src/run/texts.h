// The program's fixed texts: banner, usage and warranty.
#pragma once

#include <string_view>

#include "run/stream_system.h"

namespace ruskod {

void print_banner(const StreamSystem& streams);
void print_usage(const StreamSystem& streams);
void print_warranty(const StreamSystem& streams);

// Writes `message` to standard error at once.
void print_message(const StreamSystem& streams, std::string_view message);

}  // namespace ruskod
