// The in-place rewrite of a file just over 4 GiB: every block is written back
// at its own offset past the 2 GiB and 4 GiB marks, and the length stays.
// Run on demand: -DRUSKOD_LARGE_TESTS=ON, then ctest -L large.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "run/process_file.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
// Files are read and written back in blocks of IO_BLOCK_SIZE bytes: the chunks of this test.
constexpr std::uint64_t CHUNK = IO_BLOCK_SIZE;
// The chunk boundaries on either side of 2^31 and of 2^32 (at or below, and the next).
constexpr std::uint64_t BELOW_2GIB = 2 * GIB / CHUNK * CHUNK;
constexpr std::uint64_t BELOW_4GIB = 4 * GIB / CHUNK * CHUNK;
constexpr std::uint64_t FILE_SIZE = BELOW_4GIB + CHUNK + 12345;

// A stretch of the file that holds text; the rest is a hole, read as NUL bytes.
struct Window {
  const char* name;
  std::uint64_t offset;
  std::uint64_t size;
};

std::string read_at(int fd, std::uint64_t offset, std::uint64_t size) {
  std::string bytes(size, '\0');
  std::uint64_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) throw std::runtime_error("pread failed");
    done += static_cast<std::uint64_t>(n);
  }
  return bytes;
}

void write_at(int fd, std::uint64_t offset, const std::string& bytes) {
  std::uint64_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n <= 0) throw std::runtime_error("pwrite failed");
    done += static_cast<std::uint64_t>(n);
  }
}

TEST(LargeFile, RewrittenInPlacePastFourGibibytes) {
  test::ScratchDir dir;
  const std::filesystem::path path = dir / "big.txt";
  const std::filesystem::space_info space = std::filesystem::space(dir.path);
  // The holes are written back as NUL bytes, so the file ends up dense.
  if (space.available < FILE_SIZE + GIB) {
    GTEST_SKIP() << "needs " << (FILE_SIZE + GIB) / GIB << " GiB free in " << dir.path << ", has "
                 << space.available / GIB;
  }
  // Windows around the chunk boundaries next to 2^31 and 2^32, and up to the end.
  const std::vector<Window> windows = {
      {"start, detection reads it", 0, 30000},
      {"around 2 GiB", BELOW_2GIB - 30000, CHUNK + 60000},
      {"around 4 GiB, to the end", BELOW_4GIB - 30000, FILE_SIZE - (BELOW_4GIB - 30000)},
  };
  const test::RussianText text = test::russian_text(2 * CHUNK + 70000);
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(FILE_SIZE)), 0);
    for (const Window& w : windows) write_at(fd, w.offset, text.koi8.substr(0, w.size));
    close(fd);
  }
  for (const std::uint64_t boundary : {BELOW_2GIB, BELOW_2GIB + CHUNK, BELOW_4GIB, BELOW_4GIB + CHUNK}) {
    ASSERT_TRUE((boundary > BELOW_2GIB - 30000 && boundary < BELOW_2GIB + CHUNK + 30000) ||
                (boundary > BELOW_4GIB - 30000 && boundary < FILE_SIZE))
        << boundary << " is outside the windows";
  }

  const auto start = std::chrono::steady_clock::now();
  const test::RunResult result = test::run_ruskod(dir.path, {"big.txt"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rewrote %llu bytes in place in %.1f s\n", static_cast<unsigned long long>(FILE_SIZE), seconds);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_error,
            test::banner() + "big.txt: the decoding sequence seems to be: koi->alt \n");
  EXPECT_EQ(std::filesystem::file_size(path), FILE_SIZE);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    const std::string now = read_at(fd, w.offset, w.size);
    const std::string expected = text.cp866.substr(0, w.size);
    std::uint64_t first_difference = 0;
    while (first_difference < w.size && now[first_difference] == expected[first_difference])
      ++first_difference;
    EXPECT_EQ(first_difference, w.size) << "first wrong byte at offset " << w.offset + first_difference;
  }
  // Between the windows the NUL bytes of the holes came back as NUL bytes.
  for (const std::uint64_t offset :
       {std::uint64_t{30000}, GIB, BELOW_2GIB + CHUNK + 30000, 3 * GIB, BELOW_4GIB - 31000}) {
    const std::string hole = read_at(fd, offset, 1000);
    EXPECT_EQ(std::count(hole.begin(), hole.end(), '\0'), 1000) << "in the hole at " << offset;
  }
  close(fd);
}

}  // namespace
}  // namespace ruskod
