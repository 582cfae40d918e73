// The chains of recodings that turn a single-byte text into UTF-8: where a search through UTF-8
// leaves the twelve tables for the UTF-8 steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "detect/search/search.h"

namespace ruskod {

// A chain of recodings, its first `length` entries used.
struct RecodeChain {
  std::array<RecodeId, MAX_DEPTH_LIMIT> steps{};
  int length = 0;

  std::span<const RecodeId> view() const { return {steps.data(), static_cast<std::size_t>(length)}; }
  friend bool operator==(const RecodeChain& a, const RecodeChain& b) {
    return std::equal(a.view().begin(), a.view().end(), b.view().begin(), b.view().end());
  }
};

// Every chain of 1 to `max_steps` recodings, in which no recoding directly follows its inverse,
// that turns the `length` bytes at `text` (a single-byte text: no UTF-8 text) into UTF-8 text
// (is_utf8_text) while no shorter part of it does, in the order the search visits them. A
// recoding keeps every byte below 0x80 and sends every other byte above it, so the runs of high
// bytes stay where they are: a text with a run of one high byte inside it, or with one byte
// that would have to begin a sequence in one run and continue one in another, has none, and is
// told at once. Otherwise the chains are walked with the bytes that must begin or continue a
// sequence; at each step the tables that would leave every one of them where it must be are
// found together, one mask a byte, and only the chains they end are recoded and checked whole.
std::vector<RecodeChain> find_utf8_turns(const std::uint8_t* text, std::size_t length, int max_steps);

}  // namespace ruskod
