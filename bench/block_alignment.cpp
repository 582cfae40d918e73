// The cost of where an I/O block sits: a file copied through a block of 128 KiB placed 0, 16 and
// 64 bytes past a page, the system time of each. On some processors the kernel copies between the
// page cache and a block that is not 64-byte aligned several times slower.
// Usage: ruskod_block_alignment INPUT OUTPUT [ROUNDS]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t BLOCK = 128 * 1024;
constexpr std::size_t PAGE = 4096;

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Copies `input` to `output` through `block`; false when a call fails.
bool copy(const char* input, const char* output, unsigned char* block) {
  const int in = open(input, O_RDONLY);
  const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return false;
  for (;;) {
    const ssize_t got = read(in, block, BLOCK);
    if (got < 0) return false;
    if (got == 0) break;
    if (write(out, block, static_cast<std::size_t>(got)) != got) return false;
  }
  return close(in) == 0 && close(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ruskod_block_alignment INPUT OUTPUT [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  auto* pages = static_cast<unsigned char*>(::operator new(BLOCK + PAGE, std::align_val_t{PAGE}));
  std::printf("%-28s %12s %12s\n", "block", "system s", "user s");
  for (const std::size_t offset : {std::size_t{0}, std::size_t{16}, std::size_t{64}}) {
    double best_system = 1e9;
    double best_user = 1e9;
    for (int round = 0; round < rounds; ++round) {
      rusage before{};
      rusage after{};
      getrusage(RUSAGE_SELF, &before);
      if (!copy(argv[1], argv[2], pages + offset)) {
        std::perror("copy");
        return 1;
      }
      getrusage(RUSAGE_SELF, &after);
      const double system = seconds(after.ru_stime) - seconds(before.ru_stime);
      const double user = seconds(after.ru_utime) - seconds(before.ru_utime);
      if (system < best_system) best_system = system;
      if (user < best_user) best_user = user;
    }
    std::printf("%3zu bytes past a page         %12.3f %12.3f\n", offset, best_system, best_user);
  }
  ::operator delete(pages, std::align_val_t{PAGE});
  return 0;
}
