// The stack one search uses: each search runs on a thread whose stack is painted with a pattern
// first, and the bytes it overwrote, beyond those of a thread that does nothing, are printed.
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench_sample.h"
#include "detect/search/search.h"
#include "support/sample_search.h"

namespace {

constexpr std::size_t STACK_SIZE = 1 << 20;
constexpr std::uint8_t PAINT = 0xA5;

struct Job {
  const ruskod::TextSample* sample;
  int max_depth;  // 0: do nothing
  ruskod::Score best_score;
};

void* run_job(void* context) {
  Job& job = *static_cast<Job*>(context);
  if (job.max_depth > 0)
    job.best_score = ruskod::test::search_sample(job.sample->text(), job.max_depth).best_score;
  return nullptr;
}

// Bytes of a painted stack that a thread running `job` overwrote, from the first one touched
// to the top (where the thread's own records live too).
std::size_t stack_touched(Job& job) {
  void* stack = mmap(nullptr, STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return 0;
  std::memset(stack, PAINT, STACK_SIZE);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, STACK_SIZE);
  pthread_t thread;
  std::size_t touched = 0;
  if (pthread_create(&thread, &attributes, run_job, &job) == 0) {
    pthread_join(thread, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(stack);
    std::size_t first = 0;
    while (first < STACK_SIZE && bytes[first] == PAINT) ++first;
    touched = STACK_SIZE - first;
  }
  pthread_attr_destroy(&attributes);
  munmap(stack, STACK_SIZE);
  return touched;
}

}  // namespace

int main() {
  const ruskod::TextSample sample = ruskod::bench::full_sample();
  // A search on the main thread first, so that no measured thread pays for binding the
  // library functions the search calls.
  ruskod::test::search_sample(sample.text(), 1);
  Job idle{&sample, 0, 0};
  const std::size_t base = stack_touched(idle);
  std::printf("%-6s %14s\n", "depth", "stack bytes");
  for (int depth = 1; depth <= 4; ++depth) {
    Job job{&sample, depth, 0};
    const std::size_t touched = stack_touched(job);
    std::printf("%-6d %14zu\n", depth, touched > base ? touched - base : 0);
  }
  return 0;
}
