// The guard's counts on tables of byte strings: runs of high bytes, readability, Latin pairs, PDFs.
#include "detect/guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recode/recode.h"

namespace ruskod {
namespace {

const std::uint8_t* bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

TEST(Guard, CountsRunsOfHighBytes) {
  struct Case {
    const char* name;
    std::string text;  // CP866 bytes
    Runs runs;
  };
  const std::vector<Case> cases = {
      {"nothing high", "plain ASCII, 123", {0, 0}},
      {"one word of letters", "\xAC\xA8\xE0", {1, 0}},                      // мир
      {"a capital, then small letters", "\x8C\xA8\xE0 \x84\xAE\xAC", {2, 0}},  // Мир Дом
      {"all capitals", "\x8C\x88\x90", {1, 0}},                             // МИР
      {"Ё and ё are letters", "\xF0\xAB\xAA\xA0 \xA5\xF1", {2, 0}},          // Ёлка её
      {"a small letter before a capital", "\xAC\x88\xE0", {0, 1}},           // мИр
      {"a capital after small letters at the end", "\xA4\xAE\x8C", {0, 1}},  // доМ
      {"letters beside box drawing", "\xCD\xAC\xA8\xE0\xCD", {0, 1}},        // ═мир═
      {"box drawing alone", "\xC9\xCD\xCD\xBB", {0, 0}},                     // ╔══╗
      {"a letter and a sign", "\xA0\xFC", {0, 1}},                           // а№
      {"one letter", " \xA2 ", {0, 0}},                                      // в
      {"one letter repeated", "\xA0\xA0\xA0", {0, 0}},                       // ааа
      {"ASCII ends a run", "\xAC\xA8" "x" "\xA0\x88", {1, 1}},                // ми, then аИ
      {"runs at both ends", "\xA4\xA0 \xAD\xA5\xE2", {2, 0}},                // да нет
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_runs(bytes(c.text), c.text.size()), c.runs);
  }
}

TEST(Guard, CountsTheRunsOfARecodedText) {
  // KOI8-R "мир" (CD C9 D2) reads as CP866 box drawing; through koi->alt it is a word.
  const std::string koi = "\xCD\xC9\xD2 \xF0\xC1\xD0\xC1";  // мир Папа
  EXPECT_EQ(count_runs(bytes(koi), koi.size()), (Runs{0, 1}));
  EXPECT_EQ(count_runs(bytes(koi), koi.size(), recode_table(10)), (Runs{2, 0}));
  // The identity table counts as the text itself.
  RecodeTable identity;
  for (int k = 0; k < 128; ++k) identity[k] = static_cast<std::uint8_t>(0x80 + k);
  EXPECT_EQ(count_runs(bytes(koi), koi.size(), identity), count_runs(bytes(koi), koi.size()));
}

TEST(Guard, ReadableWithOneBadRunInSeventeen) {
  struct Case {
    Runs runs;
    bool readable;
  };
  const std::vector<Case> cases = {
      {{0, 0}, false}, {{1, 0}, true},   {{16, 1}, true},  {{15, 1}, false},
      {{32, 2}, true}, {{31, 2}, false}, {{0, 1}, false},  {{100, 6}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.runs.good << " good, " << c.runs.bad << " bad");
    EXPECT_EQ(is_readable(c.runs), c.readable);
  }
}

TEST(Guard, CountsHighBytesBesideLatinLettersAndBesideEachOther) {
  struct Case {
    const char* name;
    std::string text;
    HighPairs pairs;
    bool latin;
  };
  const std::vector<Case> cases = {
      // CP1252: ’ is 0x92, “ 0x93, ” 0x94.
      {"curly quotes in English", "It\x92s a \x93quoted\x94 word", {4, 0}, true},
      {"Latin-1 accents", "caf\xE9 cr\xE8me", {3, 0}, true},
      {"a Russian word", "\xAC\xA8\xE0", {0, 2}, false},
      {"a Russian word and an English one", "\xAC\xA8\xE0 and word", {0, 2}, false},
      {"a quote after a digit, not a letter", "5\x94 ", {0, 0}, false},
      {"as many of each", "\xAC\xA8x", {1, 1}, false},
      {"a high byte between two letters counts twice", "a\xE9z", {2, 0}, true},
      {"empty", "", {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_high_pairs(bytes(c.text), c.text.size()), c.pairs);
    EXPECT_EQ(is_latin_text(bytes(c.text), c.text.size()), c.latin);
  }
}

TEST(Guard, TellsAPdfByItsFirstFiveBytes) {
  struct Case {
    std::string text;
    bool pdf;
  };
  const std::vector<Case> cases = {
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", true}, {"%PDF-", true}, {"%PDF", false},
      {" %PDF-1.4", false},                  {"%pdf-1.4", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_pdf_start(bytes(c.text), c.text.size()), c.pdf);
  }
}

}  // namespace
}  // namespace ruskod
