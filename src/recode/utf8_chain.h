// A chain with UTF-8 steps applied to a whole file block after block, and written as UTF-8.
//
// The chain's recodings before its last UTF-8 step go by the fixed tables, byte for byte, as the
// search applied them: they must give the very bytes that the next UTF-8 step reads. Each UTF-8
// step carries a sequence cut at the end of a block into the next. What the last UTF-8 step leaves
// is then either UTF-8 text itself (the chain "leaves UTF-8": its recodings after that step, if
// any, go by the tables too, and the text is checked to be UTF-8 to the end), or single-byte text,
// whose recodings after the last UTF-8 step are applied by meaning and written as UTF-8
// (build_utf8_table), as -u writes a single-byte text. A part of the file that does not fit stops the writing
// at the offset in the file of the first byte of the character that does not fit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recode/recode.h"
#include "recode/utf8_steps.h"
#include "recode/utf8_table.h"

namespace ruskod {

// The longest chain: ten recodings and three UTF-8 steps.
inline constexpr int MAX_CHAIN_STEPS = 10 + MAX_UTF8_STEPS;

// The stages of a chain: its UTF-8 steps, and for a chain that leaves UTF-8 the check of the end.
inline constexpr int MAX_CHAIN_STAGES = MAX_UTF8_STEPS + 1;

// What a chain is applied with, worked out once for a file.
struct Utf8ChainPlan {
  int stages = 0;
  std::array<StepId, MAX_CHAIN_STAGES> stage_steps{};     // each a UTF-8 step, or CHECK_UTF8
  std::array<CompositeTable, MAX_CHAIN_STAGES> before{};  // the recodings before each stage
  bool leaves_utf8 = false;
  Utf8Table meaning{};  // for a chain that leaves single-byte text: the UTF-8 of each byte by meaning
};

// The plan of `steps` (0-16), which leaves UTF-8 text when `leaves_utf8`.
Utf8ChainPlan plan_utf8_chain(std::span<const StepId> steps, bool leaves_utf8);

// What passes from one block of a file to the next: each stage's carried bytes, with the offsets
// in the file of the characters they come from, and the bytes of the file so far.
struct Utf8ChainCarry {
  std::array<Utf8StepStream, MAX_CHAIN_STAGES> streams{};
  std::array<std::array<std::uint64_t, 4>, MAX_CHAIN_STAGES> carried_offsets{};
  std::uint64_t consumed = 0;
  bool failed = false;
};

// Sets `carry` up for the start of a file written by `plan`.
void start_utf8_chain(const Utf8ChainPlan& plan, Utf8ChainCarry& carry);

// The room the output of a block of `length` bytes may need.
constexpr std::size_t utf8_chain_room(std::size_t length) {
  return MAX_PAGE_UTF8 * (length + 4 * MAX_CHAIN_STAGES);
}

// The buffers a file's blocks are written through, kept from block to block.
struct Utf8ChainBuffers {
  std::array<std::vector<std::uint8_t>, MAX_CHAIN_STAGES + 1> text;
  std::array<std::vector<std::uint32_t>, MAX_CHAIN_STAGES> positions;
  std::array<std::vector<std::uint64_t>, MAX_CHAIN_STAGES + 1> offsets;
};

// How a block was written: its bytes, or the fault that stopped the writing and where in the file.
struct Utf8ChainResult {
  StreamFault fault = StreamFault::NONE;
  std::size_t written = 0;
  std::uint64_t fault_offset = 0;
};

// Writes the `length` bytes at `in`, the next block of the file, into `out` (room for
// utf8_chain_room(length) bytes); `end` when it is the file's last (a sequence it leaves cut then
// does not fit). After a fault nothing more is to be written.
Utf8ChainResult write_utf8_chain(const Utf8ChainPlan& plan, Utf8ChainCarry& carry, Utf8ChainBuffers& buffers,
                                 const std::uint8_t* in, std::size_t length, bool end, std::uint8_t* out);

}  // namespace ruskod
