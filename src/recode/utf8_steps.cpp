// The UTF-8 steps: decoding, the pages' bytes for each character, and the steps on a chunk and a stream.
#include "recode/utf8_steps.h"

#include <algorithm>
#include <cassert>

namespace ruskod {
namespace {

// The characters a page has lie in a handful of the 256 blocks of 256 code points below U+10000.
inline constexpr int MOST_BLOCKS = 6;

// What a UTF-8 step writes for a character: for the block of its code point (c >> 8) the place of
// that block in `bytes` plus one (0 for a block with none of the page's characters), and there the
// byte for its low eight bits (0 for none: no character above ASCII is written as byte 0).
struct PageEncoder {
  std::array<std::uint8_t, 256> block_of{};
  std::array<std::array<std::uint8_t, 256>, MOST_BLOCKS> bytes{};
  int blocks = 0;

  constexpr void add(char32_t c, std::uint8_t byte) {
    const auto high = static_cast<std::size_t>(c >> 8);
    if (block_of[high] == 0) block_of[high] = static_cast<std::uint8_t>(++blocks);
    auto& at = bytes[block_of[high] - 1][c & 0xFF];
    if (at == 0) at = byte;  // the page's own byte first, should an extra rule name the character too
  }
};

constexpr PageEncoder make_encoder(CodePage page) {
  PageEncoder encoder;
  const PageCharacters& characters = page_characters(page);
  for (int k = 0; k < 128; ++k) encoder.add(characters[k], static_cast<std::uint8_t>(0x80 + k));
  if (page == CodePage::LAT)
    for (char32_t c = 0x80; c <= 0x9F; ++c) encoder.add(c, static_cast<std::uint8_t>(c));
  if (page == CodePage::WIN) encoder.add(0xFFFD, 0x98);
  return encoder;
}

constexpr std::array<PageEncoder, CODE_PAGE_COUNT> ENCODERS = {
    make_encoder(CodePage::ALT), make_encoder(CodePage::KOI), make_encoder(CodePage::WIN),
    make_encoder(CodePage::ISO), make_encoder(CodePage::LAT),
};

constexpr bool blocks_fit() {
  for (const PageEncoder& encoder : ENCODERS)
    if (encoder.blocks > MOST_BLOCKS) return false;
  return true;
}
static_assert(blocks_fit(), "MOST_BLOCKS holds every page's blocks");

// The byte of `c` (0x80 and above) in the page `encoder` stands for, or 0.
inline std::uint8_t encoded_byte(const PageEncoder& encoder, char32_t c) {
  if (c > 0xFFFF) return 0;
  const std::uint8_t block = encoder.block_of[c >> 8];
  return block == 0 ? 0 : encoder.bytes[block - 1][c & 0xFF];
}

}  // namespace

std::string_view step_name(StepId id) {
  assert(id >= 0 && id < STEP_COUNT);
  return STEP_NAMES[static_cast<std::size_t>(id)];
}

void decode_utf8_text(const std::uint8_t* text, std::size_t length, std::vector<char32_t>& characters) {
  characters.resize(length);
  std::size_t count = 0;
  for (std::size_t at = 0; at < length;) {
    const std::uint8_t first = text[at];
    if (first < 0x80) {
      characters[count++] = first;
      ++at;
      continue;
    }
    // Two bytes, as every Cyrillic and Latin letter takes, without the general case's loop.
    if (first >= 0xC2 && first <= 0xDF && at + 1 < length && (text[at + 1] & 0xC0) == 0x80) {
      characters[count++] = static_cast<char32_t>((first & 0x1F) << 6 | (text[at + 1] & 0x3F));
      at += 2;
      continue;
    }
    const DecodedCharacter decoded = decode_utf8(text + at, length - at);
    if (decoded.length == CUT_SEQUENCE) break;
    assert(decoded.length > 0);  // the text is well-formed UTF-8
    characters[count++] = decoded.character;
    at += static_cast<std::size_t>(decoded.length);
  }
  characters.resize(count);
}

bool write_in_step_page(StepId step, std::span<const char32_t> characters, std::uint8_t* out) {
  assert(is_utf8_step(step));
  const PageEncoder& encoder = ENCODERS[static_cast<std::size_t>(utf8_step_page(step))];
  for (const char32_t c : characters) {
    const std::uint8_t byte = c < 0x80 ? static_cast<std::uint8_t>(c) : encoded_byte(encoder, c);
    if (byte == 0) return false;
    *out++ = byte;
  }
  return true;
}

void write_in_cp866(std::span<const char32_t> characters, std::uint8_t* out) {
  const PageEncoder& encoder = ENCODERS[static_cast<std::size_t>(CodePage::ALT)];
  for (const char32_t c : characters) {
    const std::uint8_t byte = c < 0x80 ? static_cast<std::uint8_t>(c) : encoded_byte(encoder, c);
    *out++ = byte == 0 ? '?' : byte;
  }
}

void start_utf8_stream(Utf8StepStream& stream, StepId step) {
  assert(is_utf8_step(step) || step == CHECK_UTF8);
  stream = Utf8StepStream{};
  stream.step = step;
}

StreamResult stream_utf8_step(Utf8StepStream& stream, const std::uint8_t* in, std::size_t length,
                              std::uint8_t* out, std::uint32_t* origins, bool end) {
  const bool check = stream.step == CHECK_UTF8;
  const PageEncoder& encoder =
      ENCODERS[static_cast<std::size_t>(check ? CodePage::ALT : utf8_step_page(stream.step))];
  StreamResult result;
  const std::size_t carried = stream.carried_count;
  const auto fail = [&](StreamFault fault, std::size_t at) {
    result.fault = fault;
    result.fault_at = at;
    return result;
  };
  // Writes the character `c` of `bytes` (its `size` bytes) that begins at position `at`; false
  // when the page lacks it.
  const auto emit = [&](char32_t c, const std::uint8_t* bytes, std::size_t size, std::size_t at) {
    if (check) {
      for (std::size_t k = 0; k < size; ++k) {
        if (origins != nullptr) origins[result.written] = static_cast<std::uint32_t>(at);
        out[result.written++] = bytes[k];
      }
      return true;
    }
    const std::uint8_t byte = encoded_byte(encoder, c);
    if (byte == 0) return false;
    if (origins != nullptr) origins[result.written] = static_cast<std::uint32_t>(at);
    out[result.written++] = byte;
    return true;
  };
  std::size_t at = 0;  // in the block's own bytes
  if (carried > 0) {
    // The sequence cut at the end of the block before, completed from this one's first bytes.
    std::array<std::uint8_t, 4> joined = stream.carried;
    const std::size_t taken = std::min(length, joined.size() - carried);
    std::copy(in, in + taken, joined.begin() + static_cast<std::ptrdiff_t>(carried));
    const DecodedCharacter decoded = decode_utf8(joined.data(), carried + taken);
    if (decoded.length == CUT_SEQUENCE) {
      // Still cut: this block was too short to finish it.
      if (end) return fail(StreamFault::CUT_AT_END, 0);
      stream.carried = joined;
      stream.carried_count = carried + taken;
      return result;
    }
    if (decoded.length == 0) return fail(StreamFault::NOT_UTF8, 0);
    if (!emit(decoded.character, joined.data(), static_cast<std::size_t>(decoded.length), 0))
      return fail(StreamFault::NO_BYTE, 0);
    at = static_cast<std::size_t>(decoded.length) - carried;
    stream.carried_count = 0;
  }
  while (at < length) {
    if (in[at] < 0x80) {
      if (origins != nullptr) origins[result.written] = static_cast<std::uint32_t>(carried + at);
      out[result.written++] = in[at++];
      continue;
    }
    const DecodedCharacter decoded = decode_utf8(in + at, length - at);
    if (decoded.length == CUT_SEQUENCE) {
      if (end) return fail(StreamFault::CUT_AT_END, carried + at);
      stream.carried_count = length - at;
      std::copy(in + at, in + length, stream.carried.begin());
      break;
    }
    if (decoded.length == 0) return fail(StreamFault::NOT_UTF8, carried + at);
    if (!emit(decoded.character, in + at, static_cast<std::size_t>(decoded.length), carried + at))
      return fail(StreamFault::NO_BYTE, carried + at);
    at += static_cast<std::size_t>(decoded.length);
  }
  return result;
}

}  // namespace ruskod
