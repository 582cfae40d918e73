// The UTF-8 steps: each page's bytes for its characters, the extra rules of lat and win, and the
// steps on a chunk, which drop a sequence its end cuts and refuse a character the page lacks.
#include "recode/utf8_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruskod {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

constexpr int NO_BYTE = -1;

// The byte the UTF-8 step into `page` writes for the character `c` alone, or NO_BYTE.
int utf8_step_byte(CodePage page, char32_t c) {
  std::uint8_t text[MAX_PAGE_UTF8 + 1];
  const std::size_t length = c < 0x10000 ? encode_utf8(c, text) : 4;
  if (c >= 0x10000) {  // beyond the pages' plane, written by hand
    text[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
    text[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
    text[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    text[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  }
  std::vector<char32_t> characters;
  decode_utf8_text(text, length, characters);
  std::uint8_t out[4];
  const bool written = write_in_step_page(FIRST_UTF8_STEP + static_cast<int>(page), characters, out);
  return written && characters.size() == 1 ? out[0] : NO_BYTE;
}

TEST(Utf8Steps, EveryByteOfEveryPageIsWrittenBackAsItself) {
  for (int page = 0; page < CODE_PAGE_COUNT; ++page)
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const auto p = static_cast<CodePage>(page);
      EXPECT_EQ(utf8_step_byte(p, character_of(p, static_cast<std::uint8_t>(byte))), byte)
          << CODE_PAGE_NAMES[static_cast<std::size_t>(page)] << " " << byte;
    }
}

TEST(Utf8Steps, LatTakesTheC1ControlsAndWinTheReplacementCharacter) {
  for (char32_t c = 0x80; c <= 0x9F; ++c) EXPECT_EQ(utf8_step_byte(CodePage::LAT, c), static_cast<int>(c));
  EXPECT_EQ(utf8_step_byte(CodePage::LAT, U'€'), 0x80);  // and Windows-1252's own character there
  EXPECT_EQ(utf8_step_byte(CodePage::WIN, 0xFFFD), 0x98);
  EXPECT_EQ(utf8_step_byte(CodePage::WIN, 0x0098), 0x98);
  for (const CodePage page : {CodePage::ALT, CodePage::KOI, CodePage::ISO, CodePage::LAT})
    EXPECT_EQ(utf8_step_byte(page, 0xFFFD), NO_BYTE);
  EXPECT_EQ(utf8_step_byte(CodePage::ALT, U'«'), NO_BYTE);
  EXPECT_EQ(utf8_step_byte(CodePage::KOI, U'ё'), 0xA3);
  EXPECT_EQ(utf8_step_byte(CodePage::WIN, 0x1F600), NO_BYTE);
}

TEST(Utf8Steps, AStepWritesEachCharacterAsOneByteAndDropsACutEnd) {
  const std::vector<std::uint8_t> text = bytes_of("Жёлтый «дом» \xD0");
  std::vector<char32_t> characters;
  decode_utf8_text(text.data(), text.size(), characters);
  std::vector<std::uint8_t> out(characters.size());
  ASSERT_TRUE(write_in_step_page(FIRST_UTF8_STEP + 2, characters, out.data()));  // utf8->win
  EXPECT_EQ(out, bytes_of("\xC6\xB8\xEB\xF2\xFB\xE9 \xAB\xE4\xEE\xEC\xBB "));
  EXPECT_FALSE(write_in_step_page(FIRST_UTF8_STEP, characters, out.data()));  // CP866 has no «
  EXPECT_EQ(step_name(FIRST_UTF8_STEP + 2), "utf8->win");
  EXPECT_EQ(step_name(STEP_COUNT - 1), "utf8->lat");
}

TEST(Utf8Steps, TextIsReadInCp866WithAQuestionMarkForWhatItLacks) {
  const std::vector<std::uint8_t> text = bytes_of("«Ёж» — № 5\xC2");
  std::vector<char32_t> characters;
  decode_utf8_text(text.data(), text.size(), characters);
  std::vector<std::uint8_t> out(characters.size());
  write_in_cp866(characters, out.data());
  EXPECT_EQ(out, bytes_of("?\xF0\xA6? ? \xFC 5"));
}

TEST(Utf8Steps, DecodingTellsACutSequenceFromBytesThatAreNone) {
  const std::uint8_t cut[] = {0xE2, 0x80};
  EXPECT_EQ(decode_utf8(cut, 2).length, CUT_SEQUENCE);
  const std::uint8_t overlong[] = {0xE0, 0x80, 0x80};
  EXPECT_EQ(decode_utf8(overlong, 3).length, 0);
  const std::uint8_t surrogate[] = {0xED, 0xA0, 0x80};
  EXPECT_EQ(decode_utf8(surrogate, 3).length, 0);
  const std::uint8_t euro[] = {0xE2, 0x82, 0xAC};
  EXPECT_EQ(decode_utf8(euro, 3).character, U'€');
}

}  // namespace
}  // namespace ruskod
