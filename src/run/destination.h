// The -o destination, and the files that the run's outputs and messages must not land in.
#pragma once

#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/options.h"
#include "run/system.h"

namespace ruskod {

// Closes the destination before, then opens `name` as the -o destination of the run of
// `steps` into `options`. A destination that is one of the run's inputs, however it is reached,
// or the file standard error writes to, is refused before a byte of it is emptied or written:
// raises RunError after printing a message when it is refused or cannot be opened.
void open_destination(const System& system, const std::string& name, const std::vector<Step>& steps,
                      RunOptions& options);

// Closes the -o destination, if there is one; raises RunError after printing a message when the
// close fails, which loses what was written.
void close_destination(const System& system, RunOptions& options);

// True when standard error, `error`, is a file that the run of `steps` would rewrite in place or
// write to as its destination: every message would land in it, so none may be written, and that
// file is refused when its turn comes.
bool rewrites_standard_error(FileSystem& files, const std::vector<Step>& steps, const FileIdentity& error);

}  // namespace ruskod
