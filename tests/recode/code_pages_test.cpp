// The characters of the code pages checked against the published pages (through the system's
// iconv), and against the twelve tables' names and their letters.
#include "recode/code_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ruskod {
namespace {

std::string utf8_of(char32_t c) {
  std::uint8_t bytes[MAX_PAGE_UTF8];
  const std::size_t length = encode_utf8(c, bytes);
  return {reinterpret_cast<const char*>(bytes), length};
}

// Every character of every page lies below U+10000, as encode_utf8 needs, and no page holds a
// character twice.
TEST(CodePages, CharactersAreDistinctAndBelowTheSurrogates) {
  for (int page = 0; page < CODE_PAGE_COUNT; ++page) {
    const PageCharacters& characters = page_characters(static_cast<CodePage>(page));
    for (std::size_t k = 0; k < characters.size(); ++k) {
      SCOPED_TRACE(std::string(CODE_PAGE_NAMES[page]) + " byte " + std::to_string(0x80 + k));
      EXPECT_GE(characters[k], 0x80u);
      EXPECT_TRUE(characters[k] < 0xD800 || (characters[k] > 0xDFFF && characters[k] < 0x10000));
      for (std::size_t j = 0; j < k; ++j) EXPECT_NE(characters[j], characters[k]);
    }
  }
}

// What iconv writes for each character in its page is the byte it stands for. The bytes that
// iconv's tables leave undefined (and that the pages read as the C1 control of their value, as
// browsers do) are left out.
TEST(CodePages, AgreeWithIconv) {
  struct Page {
    CodePage page;
    const char* iconv_name;
    std::vector<int> undefined;
  };
  const Page pages[] = {
      {CodePage::ALT, "CP866", {}},
      {CodePage::KOI, "KOI8-R", {}},
      {CodePage::WIN, "CP1251", {0x98}},
      {CodePage::ISO, "ISO-8859-5", {}},
      {CodePage::LAT, "CP1252", {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.iconv_name);
    std::string characters;
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) {
      if (std::find(page.undefined.begin(), page.undefined.end(), b) != page.undefined.end()) {
        EXPECT_EQ(character_of(page.page, static_cast<std::uint8_t>(b)), static_cast<char32_t>(b));
        continue;
      }
      characters += utf8_of(character_of(page.page, static_cast<std::uint8_t>(b)));
      bytes += static_cast<char>(b);
    }
    EXPECT_EQ(test::iconv_convert(characters, page.iconv_name), bytes);
  }
}

TEST(CodePages, EncodeUtf8AsIconvDecodes) {
  for (const char32_t c :
       {char32_t{0x41}, char32_t{0xA0}, char32_t{0x0451}, char32_t{0x2116}, char32_t{0x256C}}) {
    EXPECT_EQ(test::iconv_convert(utf8_of(c), "UTF-32BE"),
              std::string({static_cast<char>(0), static_cast<char>(0), static_cast<char>(c >> 8),
                           static_cast<char>(c & 0xFF)}));
  }
}

// Each recoding's name is its source page and its target page, and it sends each of the 66
// Russian letters to the byte of the same letter.
TEST(CodePages, RecodingsConvertBetweenTheirPages) {
  for (RecodeId id = 0; id < RECODE_COUNT; ++id) {
    const std::string name(recode_name(id));
    SCOPED_TRACE(name);
    EXPECT_EQ(name, std::string(CODE_PAGE_NAMES[static_cast<std::size_t>(source_page(id))]) + "->" +
                        std::string(CODE_PAGE_NAMES[static_cast<std::size_t>(target_page(id))]));
    int letters = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char32_t c = character_of(source_page(id), static_cast<std::uint8_t>(b));
      const bool russian = (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451;
      if (!russian) continue;
      ++letters;
      EXPECT_EQ(character_of(target_page(id), recode_table(id)[b - 0x80]), c) << "byte " << b;
    }
    EXPECT_EQ(letters, 66);
  }
}

}  // namespace
}  // namespace ruskod
