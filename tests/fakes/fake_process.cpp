// The process of a test: the holds counted, the rest as the header says.
#include "fakes/fake_process.h"

#include <cstdlib>

namespace ruskod::test {

void FakeProcess::hold_interrupts() { ++holds_; }

void FakeProcess::release_interrupts() {
  if (holds_ == 0) {
    unbalanced_ = true;
  } else {
    --holds_;
  }
}

void FakeProcess::end_interrupted() { std::abort(); }

}  // namespace ruskod::test
