// The page's way into the library: the explained detection, whose progress goes to the
// worker's JavaScript, and the layout of the records, which the worker reads from memory.
#include <emscripten/emscripten.h>

#include <cstddef>

#include "ruskod/ruskod.h"

// Hands the worker the progress of a long search, as numbers JavaScript holds exactly (the
// largest count, 31124909520 chains at depth 10, is far below 2^53).
EM_JS(void, tell_progress, (double tried, double total), {
  if (typeof Module["onProgress"] === "function") Module["onProgress"](tried, total);
});

namespace {

void progress(void*, unsigned long long tried, unsigned long long total) {
  tell_progress(static_cast<double>(tried), static_cast<double>(total));
}

}  // namespace

extern "C" {

// ruskod_detect_explained, telling the worker how far a long search has come.
EMSCRIPTEN_KEEPALIVE RuskodResult ruskod_web_detect(const unsigned char* data, size_t length, int depth,
                                                    RuskodChain* chain, RuskodExplanation* explanation) {
  return ruskod_detect_explained(data, length, depth, chain, explanation, progress, nullptr);
}

// The sizes and offsets the worker reads the records by: 0 the size of a RuskodChain, 1 the
// offset of its names, 2 the size of a RuskodCandidate, 3 the offset of its score, 4 the size
// of a RuskodExplanation, 5 the offset of its candidates; -1 for any other.
EMSCRIPTEN_KEEPALIVE int ruskod_web_layout(int what) {
  switch (what) {
    case 0:
      return sizeof(RuskodChain);
    case 1:
      return offsetof(RuskodChain, names);
    case 2:
      return sizeof(RuskodCandidate);
    case 3:
      return offsetof(RuskodCandidate, score);
    case 4:
      return sizeof(RuskodExplanation);
    case 5:
      return offsetof(RuskodExplanation, candidates);
    default:
      return -1;
  }
}

}  // extern "C"
