// The chains of recodings that turn a text into UTF-8, found by the roles its high bytes must take.
#include "detect/utf8_turns.h"

#include <cassert>

#include "detect/text_kind.h"
#include "recode/recode.h"
#include "recode/recode_tables.h"

namespace ruskod {
namespace {

// What a byte must become for the text to be UTF-8: the first byte of a sequence of two, of
// three, of any length, or a continuation byte; bits, so that two demands on one byte combine.
enum Role : std::uint8_t {
  NO_ROLE = 0,
  LEAD_OF_TWO = 1,
  LEAD_OF_THREE = 2,
  ANY_LEAD = 4,
  CONTINUATION = 8,
};
inline constexpr int ROLE_KINDS = 4;  // the roles a byte can be held to: two, three, any lead, continuation

// The bytes of each role kind (0: two, 1: three, 2: any lead, 3: continuation).
constexpr bool has_role(int kind, int byte) {
  switch (kind) {
    case 0:
      return byte >= 0xC2 && byte <= 0xDF;
    case 1:
      return byte >= 0xE0 && byte <= 0xEF;
    case 2:
      return byte >= 0xC2 && byte <= 0xF4;
    default:
      return byte >= 0x80 && byte <= 0xBF;
  }
}

// [kind][y - 0x80]: bit r for each table r that sends the high byte y to a byte of that role.
using RoleMasks = std::array<std::array<std::uint16_t, 128>, ROLE_KINDS>;

constexpr RoleMasks make_role_masks() {
  RoleMasks masks{};
  for (int kind = 0; kind < ROLE_KINDS; ++kind)
    for (int k = 0; k < 128; ++k)
      for (RecodeId r = 0; r < RECODE_COUNT; ++r)
        if (has_role(kind, RECODE_TABLES[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]))
          masks[kind][k] = static_cast<std::uint16_t>(masks[kind][k] | 1U << r);
  return masks;
}

constexpr RoleMasks ROLE_MASKS = make_role_masks();

// The one role kind a byte's demands come to, or -1 when they cannot all be met.
int role_kind(std::uint8_t demands) {
  if ((demands & CONTINUATION) != 0) return demands == CONTINUATION ? 3 : -1;
  if ((demands & LEAD_OF_TWO) != 0) return (demands & LEAD_OF_THREE) != 0 ? -1 : 0;
  if ((demands & LEAD_OF_THREE) != 0) return 1;
  return 2;
}

// A byte held to a role: where it stands now (its image after the path's steps) and its kind.
struct HeldByte {
  std::uint8_t image;
  int kind;
};

// The walk over the chains.
struct TurnWalk {
  const std::uint8_t* text;
  std::size_t length;
  int max_steps;
  std::vector<RecodeChain>& turns;
  RecodeChain path;
  std::vector<std::vector<HeldByte>> held;  // [n]: where the path's first n steps leave the held bytes
  std::vector<std::uint8_t> recoded;        // the text as a chain that passes the masks leaves it
};

// True when the path's chain turns the walk's text into UTF-8 text.
bool turns_utf8(TurnWalk& walk) {
  CompositeTable composite;
  reset_composite(composite);
  for (int k = 0; k < walk.path.length; ++k) compose_recoding(composite, walk.path.steps[k]);
  walk.recoded.assign(walk.text, walk.text + walk.length);
  recode_buffer(walk.recoded.data(), walk.length, composite);
  return is_utf8_text(walk.recoded.data(), walk.length);
}

// Tries every extension of the path, whose last step is `last`.
void walk_turns(TurnWalk& walk, RecodeId last) {
  const int at = walk.path.length;
  const std::vector<HeldByte>& held = walk.held[static_cast<std::size_t>(at)];
  unsigned allowed = (1U << RECODE_COUNT) - 1;
  if (last != END_OF_SEQUENCE) allowed &= ~(1U << inverse_recoding(last));
  unsigned passing = allowed;
  for (const HeldByte& byte : held) {
    passing &= ROLE_MASKS[static_cast<std::size_t>(byte.kind)][byte.image - 0x80];
    if (passing == 0) break;
  }
  const bool deeper = at + 1 < walk.max_steps;
  if (!deeper) allowed = passing;
  std::vector<HeldByte>& next = walk.held[static_cast<std::size_t>(at) + 1];
  ++walk.path.length;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    if ((allowed >> r & 1U) == 0) continue;
    walk.path.steps[at] = r;
    // A chain that turns the text ends there: a table is never applied to UTF-8 text.
    if ((passing >> r & 1U) != 0 && turns_utf8(walk)) {
      walk.turns.push_back(walk.path);
      continue;
    }
    if (!deeper) continue;
    const RecodeTable& table = RECODE_TABLES[static_cast<std::size_t>(r)];
    for (std::size_t k = 0; k < held.size(); ++k)
      next[k] = {table[static_cast<std::size_t>(held[k].image - 0x80)], held[k].kind};
    walk_turns(walk, r);
  }
  --walk.path.length;
}

}  // namespace

std::vector<RecodeChain> find_utf8_turns(const std::uint8_t* text, std::size_t length, int max_steps) {
  std::vector<RecodeChain> turns;
  if (max_steps < 1) return turns;
  // The demands each run of high bytes makes: inside the text a run of two is a lead of two and a
  // continuation, a run of three a lead of three and two continuations, a longer run begins with
  // a lead, goes on with a continuation and ends with one; a run that the text's end may cut
  // begins with a lead and goes on with a continuation.
  std::array<std::uint8_t, 128> demands{};
  bool any_high = false;
  for (std::size_t i = 0; i < length;) {
    if (text[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < length && text[j] >= 0x80) ++j;
    const std::size_t run = j - i;
    const auto demand = [&](std::size_t at, std::uint8_t role) { demands[text[at] - 0x80] |= role; };
    any_high = true;
    if (j == length) {
      demand(i, ANY_LEAD);
      if (run >= 2) demand(i + 1, CONTINUATION);
    } else if (run == 1) {
      return turns;
    } else if (run == 2) {
      demand(i, LEAD_OF_TWO);
      demand(i + 1, CONTINUATION);
    } else if (run == 3) {
      demand(i, LEAD_OF_THREE);
      demand(i + 1, CONTINUATION);
      demand(i + 2, CONTINUATION);
    } else {
      demand(i, ANY_LEAD);
      demand(i + 1, CONTINUATION);
      demand(j - 1, CONTINUATION);
    }
    i = j;
  }
  if (!any_high) return turns;
  std::vector<HeldByte> held;
  for (int k = 0; k < 128; ++k) {
    if (demands[k] == NO_ROLE) continue;
    const int kind = role_kind(demands[k]);
    if (kind < 0) return turns;
    held.push_back({static_cast<std::uint8_t>(0x80 + k), kind});
  }
  TurnWalk walk{text, length, max_steps, turns, {}, {}, {}};
  walk.held.assign(static_cast<std::size_t>(max_steps) + 1, held);
  walk_turns(walk, END_OF_SEQUENCE);
  return turns;
}

}  // namespace ruskod
