// Writes benchmark inputs: many small files of prose in random code pages, or one large file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "support/russian_text.h"

namespace {

// Recodings from CP866 to each of the other code pages, and none for CP866 itself.
const std::vector<ruskod::RecodeId> TO_CODE_PAGE[] = {{}, {1}, {2}, {0}};

int usage() {
  std::fprintf(stderr,
               "usage: ruskod_make_corpus files DIR COUNT MIN_BYTES MAX_BYTES\n"
               "       ruskod_make_corpus large FILE MEGABYTES\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  std::mt19937 random(2026);
  if (mode == "files" && argc == 6) {
    const int count = std::atoi(argv[3]);
    const std::size_t low = std::strtoul(argv[4], nullptr, 10);
    const std::size_t high = std::strtoul(argv[5], nullptr, 10);
    for (int i = 0; i < count; ++i) {
      std::string text = ruskod::test::random_prose(random, low + random() % (high - low + 1));
      ruskod::test::apply_chain(text, TO_CODE_PAGE[i % 4]);
      std::ofstream(std::string(argv[2]) + "/f" + std::to_string(i) + ".txt", std::ios::binary) << text;
    }
    return 0;
  }
  if (mode == "large" && argc == 4) {
    const std::size_t total = std::strtoul(argv[3], nullptr, 10) << 20;
    std::string block = ruskod::test::random_prose(random, 1 << 20);
    ruskod::test::apply_chain(block, {1});  // KOI8-R
    std::ofstream out(argv[2], std::ios::binary);
    for (std::size_t written = 0; written < total; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), total - written)));
    }
    return out ? 0 : 1;
  }
  return usage();
}
