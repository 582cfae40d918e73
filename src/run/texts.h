// The program's fixed texts: banner, usage, version and warranty.
#pragma once

#include <string>
#include <string_view>

#include "run/system.h"

namespace ruskod {

// The message of a failure that nothing in the run expects (memory running out, say), with which
// the program ends with STATUS_UNEXPECTED, whether the run or the start before it meets it.
inline constexpr std::string_view UNHANDLED_EXCEPTION =
    "ruskod: Unhandled exception caught. Exiting. (:-0)\n";

// The banner, the usage text and the warranty, each written to standard error.
void print_banner(const System& system);
void print_usage(const System& system);
void print_warranty(const System& system);

// The usage text, which --help writes to standard output.
std::string_view usage_text();

// The line --version writes to standard output: the program's name and the project's version,
// the one the library reports (the banner's version is a fixed text of its own).
std::string_view version_text();

// Writes `message` to standard error at once, unless the run's messages are dropped.
void print_message(const System& system, std::string_view message);

// `name` as the messages show it: on a terminal with its control characters
// (and backslash) escaped as `ls -b` shows them, so that a name can neither
// move the cursor, clear the screen, set the clipboard nor forge a line of its
// own; elsewhere byte for byte as it is.
std::string shown_name(std::string_view name, bool terminal);

}  // namespace ruskod
