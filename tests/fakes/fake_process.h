// The process as a test hands it to the run: messages kept in memory, and nothing else of the
// process touched.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "run/process.h"

namespace ruskod::test {

// Every message goes to the string it is given; standard error is no terminal, of a width not
// known; no signal ever comes, so the holds are only counted; no file has a size limit; and
// the clock stands still. A fake that wants one of these otherwise overrides that alone.
class FakeProcess : public Process {
 public:
  explicit FakeProcess(std::string& messages) : messages_(messages) {}

  void hold_interrupts() override;
  void release_interrupts() override;
  int interruptions() override { return 0; }
  // Never called: no signal is ever counted.
  [[noreturn]] void end_interrupted() override;
  void message(std::string_view text) override { messages_ += text; }
  bool error_is_terminal() override { return false; }
  int terminal_width() override { return 0; }
  void line_drawn(bool) override {}
  std::uint64_t file_size_limit() override { return std::numeric_limits<std::uint64_t>::max(); }
  std::uint64_t now() override { return 0; }

  // True while the signals are held; false also after a release without a hold.
  bool interrupts_held() const { return holds_ > 0; }
  bool holds_balanced() const { return holds_ == 0 && !unbalanced_; }

 private:
  std::string& messages_;
  int holds_ = 0;
  bool unbalanced_ = false;
};

}  // namespace ruskod::test
