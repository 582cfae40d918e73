// The checks for binary data and UTF-8 text, on tables of byte strings and
// against a decoder that works by code point value.
#include "detect/text_kind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ruskod {
namespace {

// The pointer borrows the string's buffer, so the string must outlive the call it is passed to. It
// carries no length; callers pass size() beside it, which keeps embedded NULs in view.
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Walks the string as unsigned char, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up; a
// signed char could give a negative index. The byte 0xD0 becomes "D0 ", with a trailing space.
std::string hex(const std::string& s) {
  static const char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
    out += ' ';
  }
  return out;
}

// The rows expect true only when at least one complete multi-byte character is present and nothing
// is malformed. Pure ASCII and empty input are therefore false, and a character cut off by the end
// is tolerated only after a complete one.
TEST(TextKind, Utf8Text) {
  struct Case {
    const char* name;
    std::string text;
    bool utf8;
  };
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"ASCII only", "Plain text.\n", false},
      {"Russian", std::string("Мама мыла раму.\n"), true},
      {"one two-byte character", "\xD0\x9F", true},
      {"English with one em dash", "Tea \xE2\x80\x94 and cake.\n", true},
      {"byte order mark alone", "\xEF\xBB\xBF", true},
      {"byte order mark, then Russian", "\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8", true},
      {"four-byte character", "smile \xF0\x9F\x98\x80\n", true},
      {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", true},
      {"U+0800, the first of three bytes", "\xE0\xA0\x80", true},
      {"U+10000, the first of four bytes", "\xF0\x90\x80\x80", true},
      {"U+D7FF, just below the surrogates", "\xED\x9F\xBF", true},
      {"U+E000, just above the surrogates", "\xEE\x80\x80", true},
      {"overlong C0 AF", "\xC0\xAF", false},
      {"overlong C1 BF", "\xC1\xBF", false},
      {"overlong E0 80 AF", "\xE0\x80\xAF", false},
      {"overlong E0 9F BF", "\xE0\x9F\xBF", false},
      {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF", false},
      {"surrogate ED A0 80", "\xED\xA0\x80", false},
      {"surrogate ED BF BF", "\xED\xBF\xBF", false},
      {"U+110000, F4 90 80 80", "\xF4\x90\x80\x80", false},
      {"F5 80 80 80", "\xF5\x80\x80\x80", false},
      {"FF", "\xD0\x9F\xFF", false},
      {"stray continuation byte alone", "\x80", false},
      {"stray continuation byte after a character", "\xD0\x9F\xBF", false},
      {"too few continuation bytes before ASCII", "\xE2\x80 \xD0\x9F", false},
      {"lead byte followed by a lead byte", "\xD0\xD0\x9F", false},
      {"lone lead byte", "\xD0", false},
      {"lone lead byte after ASCII", "abc\xD0", false},
      {"cut off after a complete character: two bytes", "\xD0\x9F\xD0", true},
      {"cut off after a complete character: three bytes", "\xD0\x9F\xE2\x80", true},
      {"cut off after a complete character: four bytes", "\xD0\x9F\xF0\x9F\x98", true},
      {"cut off, but overlong already", "\xD0\x9F\xE0\x80", false},
      {"cut off, but a surrogate already", "\xD0\x9F\xED\xA0", false},
      {"cut off, but above U+10FFFF already", "\xD0\x9F\xF4\x90", false},
      {"cut off on C0, which begins nothing", "\xD0\x9F\xC0", false},
      {"cut-off four bytes alone", "\xF0\x9F\x98", false},
      // CP866 "раз" happens to be well-formed; it is left alone, as CP866 needs.
      {"CP866 word that is well-formed", "\xE0\xA0\xA7", true},
      {"CP866 capitals", test::iconv_convert("МАМА", "CP866"), false},
      {"KOI8-R", test::iconv_convert("Мама мыла раму.\n", "KOI8-R"), false},
      {"Windows-1251", test::iconv_convert("Мама мыла раму.\n", "CP1251"), false},
      {"ISO-8859-5", test::iconv_convert("Мама мыла раму.\n", "ISO-8859-5"), false},
  };
  for (const Case& c : cases) {
    // The bytes go into the trace as hex because many rows are not printable.
    SCOPED_TRACE(std::string(c.name) + ": " + hex(c.text));
    EXPECT_EQ(is_utf8_text(bytes(c.text), c.text.size()), c.utf8);
  }
}

// A chunk counts as binary when some byte other than NUL follows a NUL. NULs that run to the end
// are padding, however many there are.
TEST(TextKind, BinaryData) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string chunk;
    bool binary;
    // The number of bytes before the first NUL, or the whole size when there is none, as the 4 for
    // "abc\xD0" shows.
    std::size_t before_nul;
  };
  // Rows with a NUL need the s suffix: a plain literal converted to std::string would end at its
  // first NUL, and "abc\0def" would shrink to "abc".
  const std::vector<Case> cases = {
      {"empty", "", false, 0},
      {"no NUL", "abc\xD0", false, 4},
      {"one NUL at the end", "abc\0"s, false, 3},
      {"NUL padding to the end", "abc\0\0\0\0"s, false, 3},
      {"only NULs", "\0\0\0"s, false, 0},
      {"NUL, then text", "abc\0def"s, true, 3},
      {"NUL first, then text", "\0abc"s, true, 0},
      {"padding, then one byte at the end", "abc\0\0\0\x01"s, true, 3},
      {"text again after the padding", "\xD0\x9F\0\0\xD0\0"s, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + hex(c.chunk));
    // Only binary or not is compared here, so either of the text kinds satisfies a false row.
    EXPECT_EQ(classify_text(bytes(c.chunk), c.chunk.size()) == TextKind::BINARY_DATA, c.binary);
    EXPECT_EQ(length_before_nul(bytes(c.chunk), c.chunk.size()), c.before_nul);
  }
}

// Binary data comes first; UTF-8 is judged on the bytes before the first NUL,
// so that a NUL may cut the last character.
TEST(TextKind, ClassifiesFirstChunks) {
  using namespace std::string_literals;
  const std::string utf8 = std::string("Мама мыла раму.\n");
  const std::string koi = test::iconv_convert("Мама мыла раму.\n", "KOI8-R");
  struct Case {
    const char* name;
    std::string chunk;
    TextKind kind;
  };
  const std::vector<Case> cases = {
      {"KOI8-R", koi, TextKind::SINGLE_BYTE},
      {"KOI8-R, NUL padding", koi + "\0\0\0"s, TextKind::SINGLE_BYTE},
      {"KOI8-R, a NUL, more KOI8-R", koi + '\0' + koi, TextKind::BINARY_DATA},
      {"UTF-8", utf8, TextKind::UTF8_TEXT},
      {"UTF-8, NUL padding", utf8 + "\0\0"s, TextKind::UTF8_TEXT},
      {"UTF-8 cut inside a character by the padding", utf8 + "\xD0\0\0"s, TextKind::UTF8_TEXT},
      {"UTF-8, a NUL, more UTF-8", utf8 + '\0' + utf8, TextKind::BINARY_DATA},
      {"KOI8-R after the padding does not count", utf8 + "\0"s + koi, TextKind::BINARY_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_text(bytes(c.chunk), c.chunk.size()), c.kind);
  }
}

// Decodes `text` character by character by code point value, independently of
// the lead-byte table: a character is well-formed when its value lies in the
// range its length may encode, outside the surrogates and at most U+10FFFF; a
// character cut off by the end is allowed when some continuation of it would
// be well-formed.
bool decodes_as_utf8(const std::string& text) {
  // Indexed by character length. Entries 0 and 1 are fillers, as ASCII bytes are skipped before
  // the lookup.
  constexpr std::uint32_t LOWEST[] = {0, 0, 0x80, 0x800, 0x10000};
  // Set by a whole multi-byte character and never by ASCII, so "abc" ends as false.
  bool complete = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    // The masks sort leads by length only. C0, C1 and F5 pass here and fail on their value below,
    // while 80 to BF and F8 to FF match no branch.
    if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07;
    } else {
      return false;
    }
    // At least 1, since i is inside the text; smaller than length only for a character that the
    // end cuts off.
    const std::size_t present = std::min(length, text.size() - i);
    for (std::size_t k = 1; k < present; ++k) {
      const std::uint8_t b = static_cast<std::uint8_t>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      value = value << 6 | (b & 0x3F);
    }
    // The values that the missing continuation bytes could still make.
    const unsigned missing_bits = 6 * static_cast<unsigned>(length - present);
    // For a whole character missing_bits is 0 and both bounds start from its value. C0 AF gives
    // 0x2F, which low raises to 0x80, above high. A cut-off ED A0 gives 0xD800 to 0xD83F, all
    // surrogates.
    const std::uint32_t low = std::max(value << missing_bits, LOWEST[length]);
    const std::uint32_t high = std::min((value << missing_bits) | ((1u << missing_bits) - 1), 0x10FFFFu);
    // The whole range must lie in the surrogates to be refused: a lone ED spans 0xD000 to 0xDFFF
    // and could still become a valid character.
    if (low > high || (low >= 0xD800 && high <= 0xDFFF)) return false;
    // This comes after the range check, so D0 9F C0 is refused although a complete character
    // precedes the cut.
    if (present < length) return complete;
    complete = true;
    i += length;
  }
  return complete;
}

// Every string of one and two bytes, and every string of three and four
// bytes over the bytes at the edges of the ranges.
TEST(TextKind, Utf8AgreesWithDecodingByValue) {
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a) {
    texts.push_back(std::string(1, static_cast<char>(a)));
    // The braces build a string of exactly these two bytes, zero bytes included.
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  // Neighbours such as 8F and 90, or 9F and A0, lie on either side of the second-byte limits after
  // F0, F4, E0 and ED. These 24 bytes give 13,824 strings of three and 331,776 of four, where all
  // byte values would give billions.
  const std::string edges =
      "\x41\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xEC\xED\xEE\xEF\xF0\xF1\xF3\xF4\xF5\xFF";
  for (char a : edges) {
    for (char b : edges) {
      for (char c : edges) {
        texts.push_back({a, b, c});
        for (char d : edges) texts.push_back({a, b, c, d});
      }
    }
  }
  int well_formed = 0;
  for (const std::string& text : texts) {
    const bool expected = decodes_as_utf8(text);
    well_formed += expected;
    // ASSERT stops at the first mismatch, so one fault does not print a failure for each of many
    // thousands of strings.
    ASSERT_EQ(is_utf8_text(bytes(text), text.size()), expected) << hex(text);
  }
  // The strings of one and two bytes supply just 1,920 well-formed texts, C2 to DF followed by 80
  // to BF, so passing 2,000 needs longer ones as well.
  EXPECT_GT(well_formed, 2000) << "the strings hold well-formed UTF-8 too";
}

}  // namespace
}  // namespace ruskod
