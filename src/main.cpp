// The ruskod command: finds the code page of Russian text files and converts them to CP866.
#include <cstdio>
#include <span>

#include "run/file_system.h"
#include "run/options.h"
#include "run/process.h"
#include "run/run.h"
#include "run/system.h"
#include "run/texts.h"

int main(int argc, char** argv) {
  try {
    ruskod::SystemStreamState state;
    // Before anything is opened: a file must never take the place of a
    // standard stream that the program was started without.
    ruskod::secure_standard_descriptors(state);
    ruskod::SystemFiles files(state);
    ruskod::SystemProcess process(state.error_missing);
    // The arguments are not copied: the run refers to them where they are.
    const std::span<char* const> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return ruskod::run_program(arguments, ruskod::System{files, process});
  } catch (...) {
    // Nothing here is expected to fail before the run's own guard; should anything, the run ends
    // as the run itself would end it.
    std::fwrite(ruskod::UNHANDLED_EXCEPTION.data(), 1, ruskod::UNHANDLED_EXCEPTION.size(), stderr);
    return ruskod::STATUS_UNEXPECTED;
  }
}
