// The sample: which bytes of a chunk survive, where it stops, and its shape.
#include "detect/sample.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/sample_search.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

using test::iconv_convert;

std::string cp866(const std::string& utf8) { return iconv_convert(utf8, "CP866"); }

// The sample of the NUL-terminated `text` (its first NUL ends it), or "<none>".
std::string sample_of(const std::string& text) {
  const std::optional<TextSample> sample =
      test::extract_sample(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size());
  if (!sample) return "<none>";
  EXPECT_EQ(sample->bytes.back(), 0) << "the sample is NUL-terminated";
  return std::string(reinterpret_cast<const char*>(sample->text()), sample->length());
}

TEST(ExtractSample, Examples) {
  struct Case {
    std::string name;
    std::string text;
    std::string sample;
  };
  std::vector<Case> cases;
  for (const char* code_page : {"CP866", "KOI8-R", "CP1251", "ISO-8859-5"}) {
    // The exclamation mark becomes a space, and the closing space follows it.
    cases.push_back({std::string("Hello, мир! in ") + code_page, iconv_convert("Hello, мир!", code_page),
                     " " + iconv_convert("мир", code_page) + "  "});
  }
  const std::vector<Case> more = {
      // abc follows the leading space, d follows a high byte, e and f follow ASCII.
      {"ASCII around a letter", cp866("abcЖdef"), " " + cp866("Ж") + "d "},
      {"pure ASCII", "Hello, world!\nSecond line.\n", "<none>"},
      {"empty", "", "<none>"},
      {"runs of separators collapse", cp866("мир,  \t\r\n.;:!\"\x01мир"), " " + cp866("мир мир") + " "},
      {"opening parenthesis ends a word", cp866("мир(мир)"), " " + cp866("мир мир") + "  "},
      {"opening parenthesis then ASCII", cp866("мир(x"), " " + cp866("мир") + "  "},
      {"one ASCII byte after each run of high bytes", cp866("мир42 и-да"), " " + cp866("мир4 и-да") + " "},
      {"0x23 is not a separator", cp866("ж#ж"), " " + cp866("ж#ж") + " "},
      {"0x7F is not a separator", cp866("ж\x7Fж"), " " + cp866("ж\x7Fж") + " "},
      {"the first NUL ends the text", cp866("мир") + std::string(1, '\0') + cp866("мир"),
       " " + cp866("мир") + " "},
      {"NUL before any high byte", std::string(1, '\0') + cp866("мир"), "<none>"},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sample_of(c.text), c.sample);
  }
  for (int k = 0; k < 4; ++k) EXPECT_EQ(sample_of(cases[k].text).size(), 6u) << cases[k].name;
}

TEST(ExtractSample, StopsAfterSampleLimitCharacters) {
  struct Case {
    std::string name;
    std::string text;
    std::string sample;
  };
  std::string letters_and_spaces;
  for (int i = 0; i < 6000; ++i) letters_and_spaces += "\xA6 ";  // CP866 ж
  std::string expected_pairs = " ";
  for (std::size_t i = 0; i < SAMPLE_LIMIT / 2; ++i) expected_pairs += "\xA6 ";
  const std::vector<Case> cases = {
      {"25000 high bytes", std::string(25000, '\xE0'), " " + std::string(5120, '\xE0') + " "},
      {"exactly the limit", std::string(5120, '\xE0'), " " + std::string(5120, '\xE0') + " "},
      // Spaces count towards the limit; the sample then ends in two spaces.
      {"letters and spaces", letters_and_spaces, expected_pairs + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sample = sample_of(c.text);
    EXPECT_EQ(sample.size(), SAMPLE_LIMIT + 2);
    EXPECT_EQ(sample, c.sample);
  }
}

// On arbitrary bytes: the sample starts with a space and a high byte, ends in
// a space, doubles a space only at its very end, and keeps an ASCII byte
// other than space only when it is no separator and directly follows a high byte.
TEST(ExtractSample, ShapeOnRandomBytes) {
  const std::string separators_above_space = "!\"(),.:;";
  std::mt19937 random(866);
  for (int round = 0; round < 300; ++round) {
    std::string text(100 + random() % 9000, ' ');
    // Two high bytes in three, so that words of every kind occur.
    for (char& c : text)
      c = static_cast<char>(random() % 3 == 0 ? 1 + random() % 0x7F : 0x80 + random() % 0x80);
    const std::string sample = sample_of(text);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NE(sample, "<none>");
    ASSERT_LE(sample.size(), SAMPLE_LIMIT + 2);
    EXPECT_EQ(sample.front(), ' ');
    EXPECT_GE(static_cast<std::uint8_t>(sample[1]), 0x80);
    EXPECT_EQ(sample.back(), ' ');
    for (std::size_t i = 1; i + 1 < sample.size(); ++i) {
      const auto c = static_cast<std::uint8_t>(sample[i]);
      const auto before = static_cast<std::uint8_t>(sample[i - 1]);
      if (c == ' ') {
        ASSERT_NE(before, ' ') << "double space at " << i;
      } else if (c < 0x80) {
        ASSERT_GT(c, 0x20) << "control byte at " << i;
        ASSERT_EQ(separators_above_space.find(static_cast<char>(c)), std::string::npos)
            << "separator at " << i;
        ASSERT_GE(before, 0x80) << "ASCII byte " << int{c} << " at " << i << " not after a high byte";
      }
    }
  }
}

}  // namespace
}  // namespace ruskod
