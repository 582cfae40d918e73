// The chains of recodings that turn a single-byte text into UTF-8.
#include "detect/utf8_turns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/utf8_kinds.h"

namespace ruskod {
namespace {

std::vector<RecodeChain> turns_of(const std::string& text, int depth) {
  return find_utf8_turns(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), depth);
}

TEST(Utf8Turns, UTF8ConvertedByATableTurnsBackByItsInverse) {
  const std::string utf8 = "Ключ лежит под ковриком у двери.\n";
  const std::vector<RecodeChain> turns = turns_of(test::recode_by_tables(utf8, {"alt->koi"}), 2);
  RecodeChain inverse;
  inverse.steps[0] = 10;  // koi->alt
  inverse.length = 1;
  EXPECT_NE(std::find(turns.begin(), turns.end(), inverse), turns.end());
  // In the order of the search: of two chains the one with the lower step where they part first.
  EXPECT_TRUE(std::is_sorted(turns.begin(), turns.end(), [](const RecodeChain& a, const RecodeChain& b) {
    return std::lexicographical_compare(a.view().begin(), a.view().end(), b.view().begin(), b.view().end());
  }));
}

TEST(Utf8Turns, TextsThatNoChainTurnsAreToldAtOnce) {
  // A letter alone between spaces stays one high byte; a byte that begins a sequence in one word
  // (о of "он") and continues one in another ("но") cannot do both; and Russian in any page.
  for (const std::string& text :
       {std::string("\xE0 \xE1\xE2"), std::string("\xAE\xAD \xAD\xAE"),
        test::write_in_page("Мы приехали в пятницу вечером.", CodePage::KOI).value()})
    EXPECT_TRUE(turns_of(text, 3).empty());
}

TEST(Utf8Turns, ASequenceTheEndCutsMayStayCut) {
  // Д as UTF-8 is D0 94; through alt->koi D0 becomes A8, 94 becomes E6, and the text is cut after A8.
  EXPECT_FALSE(turns_of(test::recode_by_tables("ok \xD0\x94 \xD0", {"alt->koi"}), 1).empty());
}

}  // namespace
}  // namespace ruskod
