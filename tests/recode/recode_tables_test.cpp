// The twelve code-page tables checked against the published code pages (through
// the system's iconv) and against their fixed irregularities around Ё and ё.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recode/recode.h"
#include "reference/plain_recode.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

// All 66 Russian letters in UTF-8.
const std::string RUSSIAN_LETTERS =
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
    "абвгдеёжзийклмнопрстуфхцчшщъыьэюя";

// What iconv makes of a UTF-8 text in `code_page`, asked once per text and code page.
const std::string& in_code_page(const std::string& utf8, const std::string& code_page) {
  // Adding entries to a std::map does not move the others, so the references returned stay valid
  // while later calls fill the cache. EveryRussianLetterAgreesWithIconv holds two of them at once.
  static std::map<std::pair<std::string, std::string>, std::string> cache;
  // A missing key gets an empty string first, and `inserted` tells that iconv still has to be
  // asked.
  auto [entry, inserted] = cache.try_emplace({utf8, code_page});
  if (inserted) entry->second = test::iconv_convert(utf8, code_page);
  return entry->second;
}

// Meant for a single letter, which takes two bytes in UTF-8 and one in the code page. EXPECT_EQ
// does not stop the function, so at(0) makes an empty answer throw rather than be read past its
// end.
std::uint8_t byte_in(const std::string& utf8_letter, const std::string& code_page) {
  const std::string& bytes = in_code_page(utf8_letter, code_page);
  EXPECT_EQ(bytes.size(), 1u) << utf8_letter << " in " << code_page;
  return static_cast<std::uint8_t>(bytes.at(0));
}

// A table covers the high half only, with byte 0x80 at index 0 and 0x82 at index 2. A byte below
// 0x80 would index outside it.
std::uint8_t apply(RecodeId id, std::uint8_t byte) { return recode_table(id)[byte - 0x80]; }

// How each table is named and which code pages it converts between, in iconv's names.
struct Direction {
  RecodeId id;
  const char* name;
  const char* from;
  const char* to;
};
// The order matters: an entry's place equals its id, since the test of Ё and ё looks entries up by
// id. Entries i and 11 - i are opposite directions, as with 0, alt->iso, and 11, iso->alt.
const std::array<Direction, RECODE_COUNT> DIRECTIONS = {{
    {0, "alt->iso", "CP866", "ISO-8859-5"},
    {1, "alt->koi", "CP866", "KOI8-R"},
    {2, "alt->win", "CP866", "CP1251"},
    {3, "win->iso", "CP1251", "ISO-8859-5"},
    {4, "win->koi", "CP1251", "KOI8-R"},
    {5, "iso->koi", "ISO-8859-5", "KOI8-R"},
    {6, "koi->iso", "KOI8-R", "ISO-8859-5"},
    {7, "koi->win", "KOI8-R", "CP1251"},
    {8, "iso->win", "ISO-8859-5", "CP1251"},
    {9, "win->alt", "CP1251", "CP866"},
    {10, "koi->alt", "KOI8-R", "CP866"},
    {11, "iso->alt", "ISO-8859-5", "CP866"},
}};

// The other tests rest on this: each letter is one byte in each page, so equal positions in two
// converted alphabets mean the same letter.
TEST(RecodeTables, IconvGivesEachCodePageAllLettersAsDistinctHighBytes) {
  for (const char* code_page : {"CP866", "KOI8-R", "CP1251", "ISO-8859-5"}) {
    SCOPED_TRACE(code_page);
    const std::string& letters = in_code_page(RUSSIAN_LETTERS, code_page);
    ASSERT_EQ(letters.size(), 66u);
    EXPECT_EQ(std::set<char>(letters.begin(), letters.end()).size(), 66u);
    for (char c : letters) EXPECT_GE(static_cast<std::uint8_t>(c), 0x80);
  }
}

TEST(RecodeTables, EveryRussianLetterAgreesWithIconv) {
  for (const Direction& d : DIRECTIONS) {
    SCOPED_TRACE(d.name);
    ASSERT_EQ(recode_name(d.id), d.name);
    const std::string& from = in_code_page(RUSSIAN_LETTERS, d.from);
    const std::string& to = in_code_page(RUSSIAN_LETTERS, d.to);
    // Stops the test on a difference, because the loop indexes `to` by the length of `from`.
    ASSERT_EQ(from.size(), to.size());
    for (std::size_t k = 0; k < from.size(); ++k) {
      EXPECT_EQ(apply(d.id, static_cast<std::uint8_t>(from[k])), static_cast<std::uint8_t>(to[k]))
          << "letter " << k << " of the alphabet, byte " << std::hex << int(std::uint8_t(from[k]));
    }
  }
}

TEST(RecodeTables, HighBytesStayHighAndLowBytesNeverChange) {
  std::vector<std::uint8_t> low;
  for (int b = 1; b < 0x80; ++b) low.push_back(static_cast<std::uint8_t>(b));
  // recode_in_place is given no length and stops at a zero byte, so the zero comes last, after the
  // values 1 to 127.
  low.push_back(0);
  for (RecodeId id = 0; id < RECODE_COUNT; ++id) {
    SCOPED_TRACE(recode_name(id));
    // A high byte therefore cannot become 0 and end the text early, which lets recodings be run
    // one after another on the same buffer.
    for (std::uint8_t out : recode_table(id)) EXPECT_GE(out, 0x80);
    std::vector<std::uint8_t> text = low;
    recode_in_place(text.data(), recode_table(id));
    EXPECT_EQ(text, low);
  }
}

// No table is a permutation: the target's Ё and ё each receive the source's own
// letter and one other byte, and two output bytes are never produced.
TEST(RecodeTables, TargetYoIsSharedAndTwoOutputsNeverOccur) {
  struct Case {
    RecodeId id;
    std::uint8_t other_to_capital_yo;
    std::uint8_t other_to_small_yo;
    std::set<int> never_produced;
  };
  // In the first row, alt->iso sends 0xC9 to 0xA1, the ISO-8859-5 byte of Ё, together with CP866's
  // own Ё, 0xF0. Two outputs with two inputs each leave 126 different outputs for 128 inputs,
  // hence the two that are not produced.
  const std::vector<Case> cases = {
      {0, 0xC9, 0xD9, {0x82, 0x84}}, {1, 0xDB, 0xCB, {0x82, 0x84}},  {2, 0xD0, 0xF8, {0x82, 0x84}},
      {3, 0xA1, 0xB1, {0xA8, 0xF8}}, {4, 0xB3, 0xA3, {0xA8, 0xB8}},  {5, 0xF3, 0xA3, {0xA1, 0xB1}},
      {6, 0xA1, 0xB1, {0xA3, 0xF3}}, {7, 0xA8, 0xB8, {0xA3, 0xB3}},  {8, 0xA8, 0xF8, {0xA1, 0xB1}},
      {9, 0x82, 0x84, {0xD0, 0xF8}}, {10, 0x82, 0x84, {0xCB, 0xDB}}, {11, 0x82, 0x84, {0xC9, 0xD9}},
  };
  for (const Case& c : cases) {
    const Direction& d = DIRECTIONS[c.id];
    SCOPED_TRACE(d.name);
    // The table turned round: for each output byte, the set of inputs that lead to it.
    std::map<int, std::set<int>> inputs_of;
    for (int b = 0x80; b <= 0xFF; ++b) inputs_of[apply(c.id, static_cast<std::uint8_t>(b))].insert(b);

    std::set<int> never;
    for (int b = 0x80; b <= 0xFF; ++b) {
      // `contains` adds nothing to the map, whereas inputs_of[b] would leave an empty set there
      // and fail the check for exactly one input below.
      if (!inputs_of.contains(b)) never.insert(b);
    }
    EXPECT_EQ(never, c.never_produced);

    const int capital = byte_in("Ё", d.to);
    const int small = byte_in("ё", d.to);
    EXPECT_EQ(inputs_of[capital], (std::set<int>{byte_in("Ё", d.from), c.other_to_capital_yo}));
    EXPECT_EQ(inputs_of[small], (std::set<int>{byte_in("ё", d.from), c.other_to_small_yo}));
    for (const auto& [out, ins] : inputs_of) {
      if (out != capital && out != small) {
        EXPECT_EQ(ins.size(), 1u) << "output " << std::hex << out;
      }
    }
  }
}

// Table i followed by table 11 - i brings back every byte but two.
TEST(RecodeTables, InverseBringsBackAllButTwoBytes) {
  struct Lost {
    // Bytes at three moments: before the first table, after it, and after the second.
    int input, after_first, after_both;
  };
  struct Case {
    RecodeId first;
    std::array<Lost, 2> lost;
  };
  // In the first row 0xC9 becomes 0xA1 and then 0xF0: it merged with Ё on the way out, and the way
  // back can give only Ё. The two inputs of each row are the bytes listed as sharing Ё and ё in
  // the test above, so a changed table means changing both lists.
  const std::vector<Case> cases = {
      {0, {{{0xC9, 0xA1, 0xF0}, {0xD9, 0xF1, 0xF1}}}},  {1, {{{0xCB, 0xA3, 0xF1}, {0xDB, 0xB3, 0xF0}}}},
      {2, {{{0xD0, 0xA8, 0xF0}, {0xF8, 0xB8, 0xF1}}}},  {3, {{{0xA1, 0xA1, 0xA8}, {0xB1, 0xF1, 0xB8}}}},
      {4, {{{0xA3, 0xA3, 0xB8}, {0xB3, 0xB3, 0xA8}}}},  {5, {{{0xA3, 0xA3, 0xF1}, {0xF3, 0xB3, 0xA1}}}},
      {6, {{{0xA1, 0xA1, 0xB3}, {0xB1, 0xF1, 0xA3}}}},  {7, {{{0xA8, 0xA8, 0xB3}, {0xB8, 0xB8, 0xA3}}}},
      {8, {{{0xA8, 0xA8, 0xA1}, {0xF8, 0xB8, 0xF1}}}},  {9, {{{0x82, 0xF0, 0xA8}, {0x84, 0xF1, 0xB8}}}},
      {10, {{{0x82, 0xF0, 0xB3}, {0x84, 0xF1, 0xA3}}}}, {11, {{{0x82, 0xF0, 0xA1}, {0x84, 0xF1, 0xF1}}}},
  };
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(RECODE_COUNT));
  for (const Case& c : cases) {
    const RecodeId second = inverse_recoding(c.first);
    SCOPED_TRACE(std::string(recode_name(c.first)) + " then " + std::string(recode_name(second)));
    std::vector<std::uint8_t> text;
    for (int b = 0x80; b <= 0xFF; ++b) text.push_back(static_cast<std::uint8_t>(b));
    // The zero ends the text for both calls of recode_in_place, and neither call moves it.
    text.push_back(0);
    recode_in_place(text.data(), recode_table(c.first));
    // Copied because the second recoding overwrites the same buffer, and the lost bytes are
    // checked after each step.
    const std::vector<std::uint8_t> after_first = text;
    recode_in_place(text.data(), recode_table(second));
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::size_t k = static_cast<std::size_t>(b - 0x80);
      // Null means that the byte must come back unchanged.
      const Lost* lost = nullptr;
      for (const Lost& l : c.lost) {
        if (l.input == b) lost = &l;
      }
      if (lost == nullptr) {
        EXPECT_EQ(text[k], b) << "byte " << std::hex << b;
      } else {
        EXPECT_EQ(after_first[k], lost->after_first) << "byte " << std::hex << b;
        EXPECT_EQ(text[k], lost->after_both) << "byte " << std::hex << b;
      }
    }
  }
}

// A table between two of koi, win and iso is the way through alt, except that
// the two bytes alt has no room for in either direction map to themselves.
TEST(RecodeTables, TablesBetweenOtherCodePagesGoThroughAlt) {
  auto id_of = [](const std::string& name) {
    for (RecodeId id = 0; id < RECODE_COUNT; ++id) {
      if (recode_name(id) == name) return id;
    }
    ADD_FAILURE() << "no recoding " << name;
    // The failure is already recorded; 0 is a valid id, so the loop can go on without indexing
    // outside the tables.
    return 0;
  };
  // Ids 3 to 8 are the directions with alt on neither side.
  for (RecodeId id = 3; id <= 8; ++id) {
    const std::string name(recode_name(id));
    SCOPED_TRACE(name);
    // The page names are three letters long with "->" between them, so "win->iso" gives "win" at 0
    // and "iso" at 5, and the way is win->alt, then alt->iso.
    const RecodeId to_alt = id_of(name.substr(0, 3) + "->alt");
    const RecodeId from_alt = id_of("alt->" + name.substr(5, 3));
    for (int b = 0x80; b <= 0xFF; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      // For win->iso, 0xA8 (Ё) goes to 0xF0 in alt and on to 0xA1, the same as the direct table.
      // Byte 0x82 would also go to 0xF0 and come out as Ё, but the direct table keeps it as 0x82.
      const int expected = (b == 0x82 || b == 0x84) ? b : apply(from_alt, apply(to_alt, byte));
      EXPECT_EQ(apply(id, byte), expected) << "byte " << std::hex << b;
    }
  }
}

}  // namespace
}  // namespace ruskod
