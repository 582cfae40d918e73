// The program's fixed texts: banner, usage and warranty.
#pragma once

#include <string>
#include <string_view>

#include "run/system.h"

namespace ruskod {

void print_banner(const System& system);
void print_usage(const System& system);
void print_warranty(const System& system);

// Writes `message` to standard error at once, unless the run's messages are dropped.
void print_message(const System& system, std::string_view message);

// `name` as the messages show it: on a terminal with its control characters
// (and backslash) escaped as `ls -b` shows them, so that a name can neither
// move the cursor, clear the screen, set the clipboard nor forge a line of its
// own; elsewhere byte for byte as it is.
std::string shown_name(std::string_view name, bool terminal);

}  // namespace ruskod
