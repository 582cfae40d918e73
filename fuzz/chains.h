// What the fuzz targets check of a chain of recodings, and the chains a search tries.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/search/search.h"
#include "fuzz_check.h"
#include "recode/recode.h"

namespace ruskod {

// The steps of `chain` (entries from 1 until END_OF_SEQUENCE), after checking
// that it is well formed: entry 0 the end mark, at most `max_depth` known
// recodings, none followed by its inverse.
inline std::span<const RecodeId> checked_steps(const RecodeSequence& chain, int max_depth,
                                               const char* target) {
  check(chain[0] == END_OF_SEQUENCE, target, "entry 0 of the chain is not the end mark");
  int length = 0;
  while (length < max_depth && chain[length + 1] != END_OF_SEQUENCE) {
    const RecodeId step = chain[length + 1];
    check(step >= 0 && step < RECODE_COUNT, target, "the chain holds an unknown recoding");
    if (length > 0)
      check(step != inverse_recoding(chain[length]), target, "a step is followed by its inverse");
    ++length;
  }
  check(chain[length + 1] == END_OF_SEQUENCE, target, "the chain is longer than the depth allows");
  return {&chain[1], static_cast<std::size_t>(length)};
}

// The byte that `steps` make of `b`, one table after another.
inline std::uint8_t apply_steps(std::span<const RecodeId> steps, std::uint8_t b) {
  for (const RecodeId id : steps) {
    if (b >= 0x80) b = recode_table(id)[b - 0x80];
  }
  return b;
}

// Every chain of 1 to `max_depth` recodings in which no step follows its own
// inverse, in the order a depth-first search tries them: each chain, then
// every chain that extends it.
inline std::vector<std::vector<RecodeId>> chains_in_search_order(int max_depth) {
  std::vector<std::vector<RecodeId>> chains;
  std::vector<RecodeId> path;
  const auto extend = [&](const auto& self) -> void {
    if (static_cast<int>(path.size()) == max_depth) return;
    for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
      if (!path.empty() && r == inverse_recoding(path.back())) continue;
      path.push_back(r);
      chains.push_back(path);
      self(self);
      path.pop_back();
    }
  };
  extend(extend);
  return chains;
}

}  // namespace ruskod
