// The two seams the run is handed: the file system and the process.
#pragma once

#include "run/file_system.h"
#include "run/process.h"

namespace ruskod {

// Everything outside the program that the run reaches, and whether its messages may reach
// standard error.
struct System {
  FileSystem& files;
  Process& process;
  // False when standard error is a file that the run rewrites or writes to: every message would
  // land in that file, so none is written.
  bool messages = true;
};

}  // namespace ruskod
