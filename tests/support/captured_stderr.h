// Catching what this process writes to standard error, for tests that call run_program directly.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "support/test_support.h"

namespace ruskod::test {

// Sends file descriptor 2 to a scratch file from construction until text() or
// destruction, whichever comes first; text() returns everything written meanwhile.
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int file = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved_ < 0 || file < 0 || dup2(file, 2) < 0) throw std::runtime_error("cannot capture stderr");
    close(file);
  }
  ~CapturedStderr() { restore(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  std::string text() {
    restore();
    return read_file(dir_ / "stderr");
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }

  ScratchDir dir_;
  int saved_ = -1;
};

}  // namespace ruskod::test
