// Runs one detection of a file's first chunk, as the command does (`single`) or through UTF-8 as
// -u does (`utf8`), `times` times: for callgrind's instruction counts (bench/utf8_detect.sh).
// Usage: ruskod_utf8_detect_probe single|utf8 DEPTH FILE [TIMES]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/utf8_detect.h"

int main(int argc, char** argv) {
  using namespace ruskod;
  if (argc < 4 || argc > 5 || (std::strcmp(argv[1], "single") != 0 && std::strcmp(argv[1], "utf8") != 0)) {
    std::fprintf(stderr, "usage: ruskod_utf8_detect_probe single|utf8 DEPTH FILE [TIMES]\n");
    return 2;
  }
  const int depth = std::atoi(argv[2]);
  std::ifstream in(argv[3], std::ios::binary);
  std::vector<std::uint8_t> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > CHUNK_SIZE) text.resize(CHUNK_SIZE);
  const int times = argc == 5 ? std::atoi(argv[4]) : 1;
  const bool through_utf8 = argv[1][0] == 'u';
  DetectBuffers buffers;
  Utf8DetectBuffers utf8_buffers;
  std::string chain;
  for (int k = 0; k < times; ++k) {
    chain.clear();
    if (through_utf8) {
      const Utf8Detection detection =
          detect_chain_through_utf8(text.data(), text.size(), depth, nullptr, &utf8_buffers);
      for (const StepId step : detection.chain.view()) chain += std::string(step_name(step)) + " ";
    } else {
      const Detection detection = detect_chain(text.data(), text.size(), depth, nullptr, &buffers);
      for (const RecodeId step : chain_steps(detection)) chain += std::string(recode_name(step)) + " ";
    }
  }
  std::printf("%s depth %d, %zu bytes: %s\n", argv[1], depth, text.size(),
              chain.empty() ? "(none)" : chain.c_str());
  return 0;
}
