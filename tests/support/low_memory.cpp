// ruskod's run with memory all but used up: the address space is limited to a
// little more than the process holds, the rest of the heap is taken and held,
// and only then does the run start, so that its buffers cannot be had.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>

#include "run/file_system.h"
#include "run/process.h"
#include "run/run.h"
#include "run/system.h"

namespace {

// The process's address space in bytes, from /proc/self/statm.
long address_space_size() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  long pages = -1;
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) pages = -1;
  if (statm != nullptr) std::fclose(statm);
  return pages < 0 ? -1 : pages * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const long size = address_space_size();
  rlimit limit{};
  if (size < 0 || getrlimit(RLIMIT_AS, &limit) != 0) return 120;
  limit.rlim_cur = static_cast<rlim_t>(size) + (1 << 20);
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 121;

  // Hold 4 KiB blocks, linked through themselves, until no more can be had;
  // then give one back, so that the run's small allocations still succeed
  // and its block buffer does not. RUSKOD_SPARE_BLOCKS gives back that many
  // instead: the blocks were taken one after another, so they join into one
  // free run of memory.
  struct Block {
    Block* next;
  };
  Block* held = nullptr;
  while (void* memory = std::malloc(4096)) {
    Block* block = static_cast<Block*>(memory);
    block->next = held;
    held = block;
  }
  if (held == nullptr) return 122;
  const char* spare = std::getenv("RUSKOD_SPARE_BLOCKS");
  for (long blocks = spare != nullptr ? std::atol(spare) : 1; blocks > 0 && held != nullptr; --blocks) {
    Block* returned = held;
    held = held->next;
    std::free(returned);
  }

  ruskod::SystemStreamState state;
  ruskod::SystemFiles files(state);
  ruskod::SystemProcess process(state.error_missing);
  return ruskod::run_program(arguments, ruskod::System{files, process});
}
