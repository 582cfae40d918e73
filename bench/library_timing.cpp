// The time of one detection by the library, ruskod_detect_chain and ruskod_detect_explained, on
// a file's first RUSKOD_DETECT_LIMIT bytes at each depth asked: the median of repeated calls.
// web/test/timing.mjs takes the same figures in the browser, from the library as WebAssembly.
//
// Usage: ruskod_library_timing FILE [depth...] (depths 2 and 4 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "ruskod/ruskod.h"

namespace {

// The median time of `call` in milliseconds, over at least five calls and half a second.
template <typename Call>
double median_milliseconds(Call call) {
  std::vector<double> times;
  double spent = 0;
  while (times.size() < 5 || spent < 500) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(milliseconds);
    spent += milliseconds;
  }
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [depth...]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::perror(argv[1]);
    return 1;
  }
  text.resize(std::min<std::size_t>(text.size(), RUSKOD_DETECT_LIMIT));
  std::vector<int> depths;
  for (int k = 2; k < argc; ++k) depths.push_back(std::atoi(argv[k]));
  if (depths.empty()) depths = {2, 4};
  for (const int depth : depths) {
    RuskodChain chain;
    RuskodExplanation explanation;
    const double plain = median_milliseconds([&] { ruskod_detect_chain(text.data(), text.size(), depth, &chain); });
    const double explained = median_milliseconds([&] {
      ruskod_detect_explained(text.data(), text.size(), depth, &chain, &explanation, nullptr, nullptr);
    });
    std::printf("native depth %d: ruskod_detect_chain %.3f ms, ruskod_detect_explained %.3f ms (%s: %s)\n", depth,
                plain, explained, ruskod_result_name(ruskod_detect_chain(text.data(), text.size(), depth, &chain)),
                chain.names);
  }
  return 0;
}
