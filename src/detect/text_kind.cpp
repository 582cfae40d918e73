// The two checks that keep binary data and UTF-8 text away from the recodings,
// each one pass over the first chunk.
#include "detect/text_kind.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ruskod {
namespace {

// A byte that may begin a UTF-8 sequence: the sequence's length and the range
// of its second byte. Every later byte is a continuation byte 0x80-0xBF.
struct Lead {
  std::uint8_t length;  // 0: the byte begins no sequence
  std::uint8_t second_low;
  std::uint8_t second_high;
};

// The well-formed sequences of RFC 3629, section 4. The narrowed second bytes
// keep out the overlong forms (after E0 and F0), the surrogates D800-DFFF
// (after ED) and everything above U+10FFFF (after F4); C0, C1 and F5-FF begin
// nothing, nor does a continuation byte.
constexpr std::array<Lead, 256> make_leads() {
  std::array<Lead, 256> leads{};
  for (int b = 0xC2; b <= 0xDF; ++b) leads[b] = {2, 0x80, 0xBF};
  for (int b = 0xE1; b <= 0xEF; ++b) leads[b] = {3, 0x80, 0xBF};
  leads[0xE0] = {3, 0xA0, 0xBF};
  leads[0xED] = {3, 0x80, 0x9F};
  for (int b = 0xF1; b <= 0xF3; ++b) leads[b] = {4, 0x80, 0xBF};
  leads[0xF0] = {4, 0x90, 0xBF};
  leads[0xF4] = {4, 0x80, 0x8F};
  return leads;
}

constexpr std::array<Lead, 256> LEADS = make_leads();

bool is_continuation(std::uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// True when a byte other than NUL lies between `from` and `end`.
bool holds_other_than_nul(const std::uint8_t* from, const std::uint8_t* end) {
  return std::any_of(from, end, [](std::uint8_t b) { return b != 0; });
}

}  // namespace

std::size_t length_before_nul(const std::uint8_t* chunk, std::size_t length) {
  const void* nul = length == 0 ? nullptr : std::memchr(chunk, 0, length);
  return nul == nullptr ? length : static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - chunk);
}

bool is_utf8_text(const std::uint8_t* text, std::size_t length) {
  bool complete = false;  // a sequence of two or more bytes has been seen whole
  std::size_t i = 0;
  while (i < length) {
    if (text[i] < 0x80) {
      ++i;
      continue;
    }
    const Lead lead = LEADS[text[i]];
    if (lead.length == 0) return false;
    // A sequence that the end cuts off can only be the last one.
    if (i + 1 == length) return complete;
    if (text[i + 1] < lead.second_low || text[i + 1] > lead.second_high) return false;
    for (std::size_t k = i + 2; k < i + lead.length; ++k) {
      if (k == length) return complete;
      if (!is_continuation(text[k])) return false;
    }
    complete = true;
    i += lead.length;
  }
  return complete;
}

TextKind classify_text(const std::uint8_t* chunk, std::size_t length) {
  const std::size_t text_length = length_before_nul(chunk, length);
  // Bytes other than NUL after a NUL: no text file holds those, and padding
  // that runs to the end of the chunk is not counted.
  if (holds_other_than_nul(chunk + text_length, chunk + length)) return TextKind::BINARY_DATA;
  if (is_utf8_text(chunk, text_length)) return TextKind::UTF8_TEXT;
  return TextKind::SINGLE_BYTE;
}

}  // namespace ruskod
