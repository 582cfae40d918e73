// The steps through UTF-8: a text in UTF-8 decoded and each character written in one of the five
// pages, as a text that went through UTF-8 in a wrong page is put back.
//
// A chain's steps are numbered on from the twelve recodings: 0-11 the recodings (RecodeId), 12-16
// the UTF-8 steps utf8->alt, utf8->koi, utf8->win, utf8->iso and utf8->lat, in the order of the
// pages. A UTF-8 step applies only when every character has a byte in its page; it never puts a
// replacement in. Each page is written by its standard table; besides, lat takes the C1 controls
// U+0080-U+009F as the bytes of their own value (as Latin-1 does, where Windows-1252 puts
// typography on most of them), and win takes U+FFFD for its undefined byte 98, since a decoder
// that knew no character there put the replacement character in its place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "recode/code_pages.h"
#include "recode/recode.h"

namespace ruskod {

// A step of a chain: a recoding (0-11) or a UTF-8 step (12-16).
using StepId = int;

inline constexpr int UTF8_STEP_COUNT = 5;
inline constexpr StepId FIRST_UTF8_STEP = RECODE_COUNT;
inline constexpr int STEP_COUNT = RECODE_COUNT + UTF8_STEP_COUNT;

// The UTF-8 steps a chain may take on top of its recodings.
inline constexpr int MAX_UTF8_STEPS = 3;

// The names of the steps, by id.
inline constexpr std::array<std::string_view, STEP_COUNT> STEP_NAMES = {
    "alt->iso",  "alt->koi",  "alt->win",  "win->iso",  "win->koi",  "iso->koi",
    "koi->iso",  "koi->win",  "iso->win",  "win->alt",  "koi->alt",  "iso->alt",
    "utf8->alt", "utf8->koi", "utf8->win", "utf8->iso", "utf8->lat",
};

// True for the ids of the five UTF-8 steps.
constexpr bool is_utf8_step(StepId id) { return id >= FIRST_UTF8_STEP && id < STEP_COUNT; }

// The page UTF-8 step `id` writes in.
constexpr CodePage utf8_step_page(StepId id) { return static_cast<CodePage>(id - FIRST_UTF8_STEP); }

// The name of step `id` (0-16), for example "utf8->win".
std::string_view step_name(StepId id);

// One character decoded from UTF-8: its code point and the bytes it took; `length` is 0 for
// bytes that begin no well-formed sequence (RFC 3629), and CUT_SEQUENCE when the bytes end
// inside a sequence that is well formed so far.
struct DecodedCharacter {
  char32_t character = 0;
  int length = 0;
};
inline constexpr int CUT_SEQUENCE = -1;

namespace utf8_decoding {

// A byte that may begin a UTF-8 sequence: the sequence's length and the range of its second
// byte (RFC 3629, section 4): narrowed after E0 and F0 (no overlong forms), ED (no surrogates)
// and F4 (nothing above U+10FFFF). C0, C1, F5-FF and the continuation bytes begin nothing.
struct Lead {
  std::uint8_t length = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
};

constexpr std::array<Lead, 256> make_leads() {
  std::array<Lead, 256> leads{};
  for (int b = 0xC2; b <= 0xDF; ++b) leads[b] = {2, 0x80, 0xBF};
  for (int b = 0xE0; b <= 0xEF; ++b) leads[b] = {3, 0x80, 0xBF};
  leads[0xE0].second_low = 0xA0;
  leads[0xED].second_high = 0x9F;
  for (int b = 0xF0; b <= 0xF4; ++b) leads[b] = {4, 0x80, 0xBF};
  leads[0xF0].second_low = 0x90;
  leads[0xF4].second_high = 0x8F;
  return leads;
}

inline constexpr std::array<Lead, 256> LEADS = make_leads();

// The bits a lead byte of each length keeps.
inline constexpr std::array<std::uint8_t, 5> LEAD_BITS = {0, 0, 0x1F, 0x0F, 0x07};

}  // namespace utf8_decoding

// Decodes the character that begins at `text`, of which `available` (at least 1) bytes are there.
inline DecodedCharacter decode_utf8(const std::uint8_t* text, std::size_t available) {
  using utf8_decoding::LEAD_BITS;
  using utf8_decoding::LEADS;
  const std::uint8_t first = text[0];
  if (first < 0x80) return {first, 1};
  const utf8_decoding::Lead lead = LEADS[first];
  if (lead.length == 0) return {};
  char32_t c = first & LEAD_BITS[lead.length];
  for (std::size_t k = 1; k < lead.length; ++k) {
    if (k == available) return {0, CUT_SEQUENCE};
    const std::uint8_t b = text[k];
    const bool fits = k == 1 ? b >= lead.second_low && b <= lead.second_high : b >= 0x80 && b <= 0xBF;
    if (!fits) return {};
    c = c << 6 | (b & 0x3F);
  }
  return {c, lead.length};
}

// Decodes the `length` bytes at `text`, well-formed UTF-8 whose last sequence may be cut off (it is
// dropped), into `characters`.
void decode_utf8_text(const std::uint8_t* text, std::size_t length, std::vector<char32_t>& characters);

// Writes `characters` in the page of UTF-8 step `step` into `out` (room for one byte a character);
// false, and `out` partly written, when one of them has no byte there.
bool write_in_step_page(StepId step, std::span<const char32_t> characters, std::uint8_t* out);

// Writes `characters` in CP866 into `out` (room for one byte a character), '?' for each one CP866
// lacks.
void write_in_cp866(std::span<const char32_t> characters, std::uint8_t* out);

// One UTF-8 step applied to a stream block after block: a sequence cut at the end of a block is
// carried into the next. The step CHECK_UTF8 writes each character's own bytes again: the check
// that a stream is UTF-8 text.
inline constexpr StepId CHECK_UTF8 = STEP_COUNT;
struct Utf8StepStream {
  StepId step = FIRST_UTF8_STEP;
  std::array<std::uint8_t, 4> carried{};
  std::size_t carried_count = 0;
};

// How a block went through a UTF-8 step: written whole, or stopped at the first character that
// does not fit: bytes that are no UTF-8, a character the page lacks, or a sequence cut off by the
// end of the stream.
enum class StreamFault : std::uint8_t { NONE, NOT_UTF8, NO_BYTE, CUT_AT_END };

// Positions in a block are counted over the bytes carried into it and then its own.
struct StreamResult {
  StreamFault fault = StreamFault::NONE;
  std::size_t written = 0;
  std::size_t fault_at = 0;  // the position of the first byte of what does not fit
};

// Sets `stream` up for step `step` (a UTF-8 step or CHECK_UTF8) at the start of a stream.
void start_utf8_stream(Utf8StepStream& stream, StepId step);

// Applies the stream's step to the `length` bytes at `in`, after the bytes carried from the block
// before, into `out` (room for `length` + 3 bytes, 4 + `length` for CHECK_UTF8), and, unless
// `origins` is null, the position of each character's first byte into `origins` (as much room);
// `end` when this block ends the stream. After a fault the stream is not to be used again.
StreamResult stream_utf8_step(Utf8StepStream& stream, const std::uint8_t* in, std::size_t length,
                              std::uint8_t* out, std::uint32_t* origins, bool end);

}  // namespace ruskod
