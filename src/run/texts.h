// The program's fixed texts: banner, usage and warranty.
#pragma once

namespace ruskod {

void print_banner();
void print_usage();
void print_warranty();

// Writes `message` to standard error at once.
void print_message(const char* message);

}  // namespace ruskod
