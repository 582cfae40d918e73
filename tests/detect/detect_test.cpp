// Which texts detection hands on to be written as UTF-8: those with a chain, and those with none
// that read as CP866; every other kind is left as it is.
#include "detect/detect.h"

#include <gtest/gtest.h>

#include <string>

#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

TEST(Detect, WrittenAsUtf8OnlyWhereTheTextReads) {
  struct Case {
    const char* name;
    std::string bytes;
    Verdict verdict;
    bool written;
  };
  const std::string letter = "Дорогая Марина, спасибо за посылку. Варенье доехало целым.\n";
  const Case cases[] = {
      {"CP866 text", test::to_cp866(letter), Verdict::NO_RECODING_NEEDED, true},
      {"KOI8-R text", test::iconv_convert(letter, "KOI8-R"), Verdict::CHAIN_FOUND, true},
      {"ASCII", "plain words only\n", Verdict::NO_RUSSIAN_TEXT, false},
      {"UTF-8 text", letter, Verdict::UTF8_TEXT, false},
      {"binary data", std::string("\x80\x81\0\x82", 4), Verdict::BINARY_DATA, false},
      {"Latin text", test::iconv_convert("Le café de la gare était fermé.\n", "CP1252"),
       Verdict::NO_RUSSIAN_TEXT, false},
      {"PDF", "%PDF-1.4 \xE2\xE3\xCF\xD3\n", Verdict::NO_RUSSIAN_TEXT, false},
      // Letters among box-drawing signs inside words: no chain reads better, and neither does it.
      {"unreadable text", "\xA0\xB0\xA1\xB2 \xA2\xDB\xA3", Verdict::NO_RECODING_NEEDED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection detection =
        detect_chain(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), DEFAULT_DEPTH);
    EXPECT_EQ(detection.verdict, c.verdict);
    EXPECT_EQ(written_as_utf8(detection), c.written);
  }
}

}  // namespace
}  // namespace ruskod
