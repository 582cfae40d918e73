// The recodings by meaning and the UTF-8 table of a chain, against the standard tables as the
// system's iconv has them, and the block writer against the table byte by byte.
#include "recode/utf8_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ruskod {
namespace {

constexpr RecodeId WIN_TO_ALT = 9;
constexpr RecodeId KOI_TO_ALT = 10;
constexpr RecodeId ISO_TO_ALT = 11;
constexpr RecodeId ALT_TO_KOI = 1;
constexpr RecodeId WIN_TO_ISO = 3;

const char* iconv_name(CodePage page) {
  switch (page) {
    case CodePage::ALT:
      return "CP866";
    case CodePage::KOI:
      return "KOI8-R";
    case CodePage::WIN:
      return "CP1251";
    case CodePage::ISO:
      return "ISO-8859-5";
    case CodePage::LAT:
      break;
  }
  return "CP1252";
}

std::string form_of(const Utf8Table& table, int byte) {
  const Utf8Form& form = table.forms[static_cast<std::size_t>(byte)];
  return {reinterpret_cast<const char*>(form.bytes.data()), form.length};
}

// `utf8` cut into its characters.
std::vector<std::string> characters_of(const std::string& utf8) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    characters.push_back(utf8.substr(i, length));
    i += length;
  }
  return characters;
}

// Every byte, 0 to 255, of each page as the table of the chain that ends in that page decodes it:
// the empty chain for CP866, X->alt for the others. iconv decodes the same bytes by the published
// table; Windows-1251's one undefined byte, 98, is U+0098, as browsers read it.
TEST(Utf8Table, EveryByteOfEachPageIsItsStandardCharacter) {
  struct Page {
    CodePage page;
    std::vector<RecodeId> chain;
  };
  const Page pages[] = {{CodePage::ALT, {}},
                        {CodePage::KOI, {KOI_TO_ALT}},
                        {CodePage::WIN, {WIN_TO_ALT}},
                        {CodePage::ISO, {ISO_TO_ALT}}};
  for (const Page& page : pages) {
    SCOPED_TRACE(iconv_name(page.page));
    EXPECT_EQ(final_page(page.chain), page.page);
    Utf8Table table;
    build_utf8_table(page.chain, table);
    std::string bytes;
    std::vector<int> decoded_bytes;
    for (int b = 0; b < 256; ++b) {
      if (page.page == CodePage::WIN && b == 0x98) {
        EXPECT_EQ(form_of(table, b), "\xC2\x98");
        continue;
      }
      bytes += static_cast<char>(b);
      decoded_bytes.push_back(b);
    }
    const std::vector<std::string> expected =
        characters_of(test::iconv_between(bytes, iconv_name(page.page), "UTF-8"));
    ASSERT_EQ(expected.size(), decoded_bytes.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(form_of(table, decoded_bytes[k]), expected[k]) << "byte " << decoded_bytes[k];
    }
  }
}

// Each recoding by meaning sends every character that its target page has to the byte iconv
// converts it to, and every other byte where the fixed table sends it. U+0098, which iconv's
// Windows-1251 leaves undefined, is checked by its character alone.
TEST(Utf8Table, MeaningTablesConvertAsIconvDoes) {
  for (RecodeId id = 0; id < RECODE_COUNT; ++id) {
    SCOPED_TRACE(std::string(recode_name(id)));
    const CodePage source = source_page(id);
    const CodePage target = target_page(id);
    std::string kept;
    std::string converted;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char32_t c = character_of(source, static_cast<std::uint8_t>(b));
      const std::uint8_t to = meaning_table(id)[b - 0x80];
      if (character_of(target, to) == c) {
        if (c == 0x98) continue;
        kept += static_cast<char>(b);
        converted += static_cast<char>(to);
      } else {
        EXPECT_EQ(to, recode_table(id)[b - 0x80]) << "byte " << b;
      }
    }
    EXPECT_EQ(test::iconv_between(kept, iconv_name(source), iconv_name(target)), converted);
    // No character the target has is left out: iconv refuses what remains.
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char32_t c = character_of(source, static_cast<std::uint8_t>(b));
      if (c == 0x98 || kept.find(static_cast<char>(b)) != std::string::npos) continue;
      for (int t = 0x80; t <= 0xFF; ++t)
        EXPECT_NE(character_of(target, static_cast<std::uint8_t>(t)), c) << "byte " << b;
    }
  }
}

// A Windows-1251 text taken for KOI8-R and converted by iconv to CP866 comes back whole through
// alt->koi win->alt by meaning, quotes and ё included (the fixed tables would turn its ё into
// a box-drawing sign); and a KOI8-R one taken for ISO-8859-5
// and converted to Windows-1251, then taken for KOI8-R and converted to CP866, through three steps.
TEST(Utf8Table, ChainsUndoWrongConversionsByMeaning) {
  const std::string win_text = "«Ёлка» ещё стоит, и всё.";
  const std::string once = test::iconv_between(test::iconv_convert(win_text, "CP1251"), "KOI8-R", "CP866");
  Utf8Table table;
  build_utf8_table(std::vector<RecodeId>{ALT_TO_KOI, WIN_TO_ALT}, table);
  std::vector<std::uint8_t> out(once.size() * MAX_PAGE_UTF8);
  std::size_t length = write_utf8(table, reinterpret_cast<const std::uint8_t*>(once.data()), once.size(),
                                  out.data(), out.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), length), win_text);

  const std::string koi_text = "Ещё вчера всё было тихо, а Ёжик пришёл поздно.";
  const std::string first =
      test::iconv_between(test::iconv_convert(koi_text, "KOI8-R"), "ISO-8859-5", "CP1251");
  const std::string twice = test::iconv_between(first, "KOI8-R", "CP866");
  build_utf8_table(std::vector<RecodeId>{ALT_TO_KOI, WIN_TO_ISO, KOI_TO_ALT}, table);
  out.resize(twice.size() * MAX_PAGE_UTF8);
  length = write_utf8(table, reinterpret_cast<const std::uint8_t*>(twice.data()), twice.size(), out.data(),
                      out.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), length), koi_text);
}

// The writer gives each byte's form in turn at every length and mix of ASCII and high bytes,
// into a buffer of MAX_PAGE_UTF8 bytes a byte and into one of exactly the form's length (the
// sanitizers see a write past either).
TEST(Utf8Table, WriterGivesTheFormOfEachByte) {
  Utf8Table table;
  build_utf8_table(std::vector<RecodeId>{KOI_TO_ALT}, table);
  std::mt19937 random(29);
  for (std::size_t length = 0; length < 300; ++length) {
    for (const int high_share : {0, 5, 50, 100}) {
      std::vector<std::uint8_t> data(length);
      for (std::uint8_t& b : data) {
        const bool high = static_cast<int>(random() % 100) < high_share;
        b = static_cast<std::uint8_t>(high ? 0x80 + random() % 128 : random() % 128);
      }
      std::string expected;
      for (const std::uint8_t b : data) expected += form_of(table, b);
      for (const std::size_t room : {length * MAX_PAGE_UTF8, expected.size()}) {
        std::vector<std::uint8_t> out(room);
        const std::size_t written = write_utf8(table, data.data(), length, out.data(), room);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), written), expected)
            << "length " << length << ", high bytes " << high_share << "%, room " << room;
      }
      EXPECT_EQ(utf8_length(table, data.data(), length), expected.size());
    }
  }
}

}  // namespace
}  // namespace ruskod
