// The ruskod command: finds the code page of Russian text files and converts them to CP866.
#include <cstdio>
#include <string>
#include <vector>

#include "run/run.h"
#include "run/stream_system.h"

int main(int argc, char** argv) {
  try {
    ruskod::SystemStreamState state;
    // Before anything is opened: a file must never take the place of a
    // standard stream that the program was started without.
    ruskod::secure_standard_descriptors(state);
    const ruskod::StreamSystem streams = ruskod::system_streams(state);
    return ruskod::run_program(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), streams);
  } catch (...) {
    // Only copying the argument vector can fail before the run's own guard.
    std::fputs("ruskod: Unhandled exception caught. Exiting. (:-0)\n", stderr);
    return 99;
  }
}
