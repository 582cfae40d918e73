// The resume record: its text both ways, and the witnesses that tell which pages of a group
// a write cut short had converted, wherever it was cut.
#include "run/resume_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "recode/recode.h"
#include "run/file_buffers.h"
#include "support/russian_text.h"

namespace ruskod {
namespace {

constexpr RecodeId KOI_TO_ALT = 10;
constexpr RecodeId ALT_TO_WIN = 2;

CompositeTable chain_table(const std::vector<RecodeId>& steps) {
  CompositeTable composite;
  reset_composite(composite);
  for (const RecodeId id : steps) compose_recoding(composite, id);
  return composite;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ResumeRecord, TextRoundTrip) {
  ResumeRecord record;
  record.size = 5'000'000'000;
  record.done = 4'294'967'296;
  record.end = record.done + 2 * RECORD_PAGE + 10;
  record.steps = {KOI_TO_ALT, ALT_TO_WIN};
  record.first = {true, 12, 0xC5};
  record.before = {true, 4'294'967'000, 0xC1};
  record.after = {true, 4'294'975'600, 0xD2};
  record.last = {true, 4'999'999'999, 0xCF};
  record.pages = "00ac1fffd2-----";
  std::string text;
  const std::size_t length = record_length(record.steps.size(), 3 * RECORD_PAGE);
  text.reserve(length);
  format_record(record, length, text);
  EXPECT_EQ(text.size(), length);
  // Version 2 has witnesses on both sides of the range, where version 1 had one check before it.
  EXPECT_TRUE(
      text.starts_with("2 resume 5000000000 4294967296 4294975498 koi->alt,alt->win 12:c5 4294967000:c1 "
                       "4294975600:d2 4999999999:cf 00ac1fffd2----- "));
  const std::optional<ResumeRecord> parsed = parse_record(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->size, record.size);
  EXPECT_EQ(parsed->done, record.done);
  EXPECT_EQ(parsed->end, record.end);
  EXPECT_EQ(parsed->steps, record.steps);
  for (const auto& [got, wanted] :
       {std::pair{parsed->first, record.first}, std::pair{parsed->before, record.before},
        std::pair{parsed->after, record.after}, std::pair{parsed->last, record.last}}) {
    EXPECT_TRUE(got.present);
    EXPECT_EQ(got.at, wanted.at);
    EXPECT_EQ(got.was, wanted.was);
  }
  EXPECT_EQ(parsed->pages, record.pages);
  EXPECT_EQ(parsed->state, RecordState::RESUMABLE);
  record.state = RecordState::SIZE_CHANGED;
  record.end = record.done;
  record.pages.clear();
  format_record(record, length, text);
  EXPECT_TRUE(text.starts_with("2 changed 5000000000 4294967296 4294967296 ")) << text;
  ASSERT_TRUE(parse_record(text).has_value());
  EXPECT_EQ(parse_record(text)->state, RecordState::SIZE_CHANGED);

  // The longest record of a full group and ten steps still fits the 4 KiB an ext4 attribute takes.
  EXPECT_LT(record_length(10, GROUP_BLOCKS * IO_BLOCK_SIZE), 4000u);
}

// Anything that is not a record of this version, or says what no record can, is not used.
TEST(ResumeRecord, MalformedTextsAreRefused) {
  // The texts of version 2, where version 1 had one check before the range (now another version).
  const std::vector<std::string> texts = {
      "",
      "2",
      "1 100000 0 0 koi->alt - -",                 // another version
      "2 resume 100000 0 0 koi->alt - - - -",      // no pages field
      "2 resume 100000 0 0 koi->alt - - - - - x",  // a field too many
      "2 paused 100000 0 0 koi->alt - - - - -",    // no such state
      "2 resume 100000 0 0 koi->koi - - - - -",    // no such recoding
      "2 resume 100000 0 0  - - - - -",            // no chain
      "2 resume 100000 0 0 koi->alt,,koi->alt - - - - -",
      "2 resume 100000 0 0 koi->alt - - - - -x",          // pages where there are none
      "2 resume 100000 9000 8000 koi->alt - - - - -",     // done after end
      "2 resume 100000 0 200000 koi->alt - - - - -",      // end past the size
      "2 resume 100000 0 4096 koi->alt - - - - -",        // a page and no witness for it
      "2 resume 100000 0 4096 koi->alt - - - - 00ac1zz",  // a witness too many, and not hexadecimal
      "2 resume 100000 0 4096 koi->alt - - - - 00aG1",
      "2 resume 100000 100 100 koi->alt 100:c1 100:c1 - - -",     // a witness before done that is not
      "2 resume 100000 100 100 koi->alt 50:c1 - - - -",           // one of a pair alone
      "2 resume 100000 100 100 koi->alt 60:c1 50:c1 - - -",       // the pair out of order
      "2 resume 100000 100 100 koi->alt - - 99:c1 200:c1 -",      // a witness after end that is not
      "2 resume 100000 100 100 koi->alt - - 200:c1 100000:c1 -",  // ... or past the size
      "2 changed 100000 100 200 koi->alt - - - - -",              // a changed size names no range
      "2 resume 100000 100 100 koi->alt 50:c - - - -",
      "2 resume 100000 100 100 koi->alt 50c1 - - - -",
      "2 resume 0100000 0 0 koi->alt - - - - -",  // numbers as written, without leading zeros
      "2 resume -1 0 0 koi->alt - - - - -",
      "2 resume 99999999999999999999999 0 0 koi->alt - - - - -",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_record(text).has_value());
  }
  std::string eleven = "2 resume 100000 0 0 koi->alt";
  for (int i = 0; i < 10; ++i) eleven += ",koi->alt";
  EXPECT_FALSE(parse_record(eleven + " - - - - -").has_value());
  EXPECT_TRUE(parse_record("2 resume 100000 0 0 koi->alt - - - - -   ").has_value());
  EXPECT_TRUE(parse_record("2 resume 100000 100 100 koi->alt 5:c1 60:c1 200:c1 200:c1 -").has_value());
}

// The record comes from the file, where anyone who may write the file may have put anything:
// texts a byte or two away from a good one are read without a fault, and whatever is taken for
// a record reads back the same once written again.
TEST(ResumeRecord, AnyTextIsReadSafely) {
  const std::string good =
      "2 resume 300000 131072 262144 koi->alt,alt->win 12:c5 131000:c1 262150:d2 299000:cf " +
      std::string(32 * 5, '-');
  ASSERT_TRUE(parse_record(good).has_value());
  std::mt19937 random(21);
  const std::string alphabet = "0123456789abcdef-:, >ilkotwnsa\x01\xff";
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text = good;
    for (int change = 0; change < 1 + trial % 3; ++change) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1 + random() % 4);
          break;
        default:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
      }
      if (text.empty()) text = "1";
    }
    const std::optional<ResumeRecord> record = parse_record(text);
    if (!record) continue;
    std::string again;
    format_record(*record, 0, again);
    const std::optional<ResumeRecord> reread = parse_record(again);
    ASSERT_TRUE(reread.has_value()) << text;
    EXPECT_EQ(reread->done, record->done);
    EXPECT_EQ(reread->end, record->end);
    EXPECT_EQ(reread->pages, record->pages);
    EXPECT_EQ(reread->steps, record->steps);
    EXPECT_EQ(reread->before.at, record->before.at);
    EXPECT_EQ(reread->after.at, record->after.at);
  }
}

// A group's witnesses are taken from its bytes as they were; whatever prefix of its pages a
// write cut short had put back converted (a write stops at a page boundary of the file), the
// witnesses tell those pages from the rest, and finishing converts the rest alone. The group
// starts at a block boundary, and inside a page, as after a failure that said exactly how far
// the file got; ASCII pages have no witness and need nothing.
TEST(ResumeRecord, WitnessesFinishAGroupCutAtAnyPage) {
  const CompositeTable table = chain_table({KOI_TO_ALT});
  std::string text = test::russian_text(20 * RECORD_PAGE).koi8;
  text.replace(5 * RECORD_PAGE, RECORD_PAGE, std::string(RECORD_PAGE, 'a'));  // a page of ASCII
  const std::vector<std::uint8_t> original = bytes_of(text);
  std::vector<std::uint8_t> converted = original;
  recode_buffer(converted.data(), converted.size(), table);

  for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{3 * RECORD_PAGE + 1234}}) {
    const std::uint64_t end = std::min<std::uint64_t>(start + 12 * RECORD_PAGE + 77, original.size());
    ResumeRecord record;
    record.size = original.size();
    record.done = start;
    record.end = end;
    record.steps = {KOI_TO_ALT};
    note_witnesses(std::span(original.data() + start, end - start), start, table, record.pages);
    // One entry a page of the file that holds bytes of the group.
    ASSERT_EQ(record.pages.size() % WITNESS_LENGTH, 0u);
    const std::uint64_t pages = (end - 1) / RECORD_PAGE - start / RECORD_PAGE + 1;
    EXPECT_EQ(record.pages.size(), pages * WITNESS_LENGTH);
    EXPECT_NE(record.pages.find(WITNESS_NONE), std::string::npos) << "the ASCII page";
    std::string text_form;
    format_record(record, record_length(1, end - start), text_form);
    ASSERT_TRUE(parse_record(text_form).has_value()) << text_form;

    for (std::uint64_t cut = start; cut <= end; cut = cut / RECORD_PAGE * RECORD_PAGE + RECORD_PAGE) {
      SCOPED_TRACE("start " + std::to_string(start) + ", converted up to " + std::to_string(cut));
      // The file as the write left it: converted from the group's start up to the cut.
      std::vector<std::uint8_t> group(original.begin() + static_cast<std::ptrdiff_t>(start),
                                      original.begin() + static_cast<std::ptrdiff_t>(end));
      std::copy(converted.begin() + static_cast<std::ptrdiff_t>(start),
                converted.begin() + static_cast<std::ptrdiff_t>(std::min(cut, end)), group.begin());
      const std::optional<PagesConverted> pages = converted_pages(group, record, table);
      ASSERT_TRUE(pages.has_value());
      // The cut is told back, give or take the pages between that the write changes nothing in.
      EXPECT_LE(pages->least, std::min(cut, end) - start);
      EXPECT_GE(pages->most, std::min(cut, end) - start);
      recode_buffer(group.data() + pages->most, group.size() - pages->most, table);
      EXPECT_TRUE(
          std::equal(group.begin(), group.end(), converted.begin() + static_cast<std::ptrdiff_t>(start)));
      if (cut >= end) break;
    }
  }
}

// A witness that is neither what its byte was nor what it becomes means that the file is not
// what the record was written for; so does a page converted after one that is not, which no write
// leaves.
TEST(ResumeRecord, AWitnessThatFitsNeitherWayIsRefused) {
  const CompositeTable table = chain_table({KOI_TO_ALT});
  const std::vector<std::uint8_t> original = bytes_of(test::russian_text(2 * RECORD_PAGE).koi8);
  ResumeRecord record;
  record.size = record.end = original.size();
  record.steps = {KOI_TO_ALT};
  note_witnesses(original, 0, table, record.pages);
  const auto at = static_cast<std::size_t>(std::stoul(record.pages.substr(0, 3), nullptr, 16));
  std::vector<std::uint8_t> changed = original;
  changed[at] = 'x';
  EXPECT_FALSE(converted_pages(changed, record, table).has_value());
  std::vector<std::uint8_t> converted = original;
  recode_buffer(converted.data(), converted.size(), table);
  std::vector<std::uint8_t> second_only = original;
  std::copy(converted.begin() + RECORD_PAGE, converted.end(), second_only.begin() + RECORD_PAGE);
  EXPECT_FALSE(converted_pages(second_only, record, table).has_value());

  const Witness witness{true, 7, original[7]};
  EXPECT_TRUE(original[7] != converted[7]);
  EXPECT_EQ(byte_state(witness, converted[7], table), ByteState::CONVERTED);
  EXPECT_EQ(byte_state(witness, original[7], table), ByteState::UNCONVERTED);
  EXPECT_EQ(byte_state(witness, 'x', table), ByteState::NEITHER);
  // A witness that the conversion does not change tells nothing.
  EXPECT_EQ(byte_state(Witness{true, 0, 'a'}, 'a', table), ByteState::NEITHER);

  // The witnesses before the range move to the pages written back.
  advance_witnesses(record, RECORD_PAGE + 1);
  EXPECT_EQ(record.first.at, at);
  EXPECT_EQ(record.before.at, RECORD_PAGE + std::stoul(record.pages.substr(5, 3), nullptr, 16));

  // Regression: a record that says exactly how far the file got, inside a page and with no
  // pages in flight, was walked as if it named the page it ends in.
  std::optional<ResumeRecord> exact = parse_record("2 resume 26000 25600 25600 koi->alt 7:c1 7:c1 - - -");
  ASSERT_TRUE(exact.has_value());
  advance_witnesses(*exact, 26000);
  EXPECT_EQ(exact->before.at, 7u);
  const std::optional<PagesConverted> none = converted_pages({}, *exact, table);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->most, 0u);
}

// What a run does with a record, from what its witnesses found: the seven ways a file and a
// record can stand to each other.
TEST(ResumeRecord, JudgedByTheWitnessesOnBothSides) {
  constexpr ByteState U = ByteState::UNCONVERTED;
  constexpr ByteState C = ByteState::CONVERTED;
  constexpr ByteState N = ByteState::NEITHER;
  ResumeRecord record;
  record.size = 100000;
  record.done = 40960;
  record.end = 49152;
  record.first = {true, 10, 0xC1};
  record.before = {true, 40000, 0xC1};
  record.after = {true, 49200, 0xC1};
  record.last = {true, 99000, 0xC1};
  struct Case {
    const char* what;
    WitnessStates states;
    std::optional<PagesConverted> pages;
    std::uint64_t size;
    RecordFit fit;
    std::uint64_t converted;
  };
  const std::vector<Case> cases = {
      {"as a kill leaves it", {C, C, U, U}, PagesConverted{4096, 4096}, 100000, RecordFit::RESUMES, 45056},
      {"the range written whole",
       {C, C, U, U},
       PagesConverted{8192, 8192},
       100000,
       RecordFit::RESUMES,
       49152},
      {"converted to the end some other way",
       {C, C, C, C},
       PagesConverted{8192, 8192},
       100000,
       RecordFit::FINISHED,
       100000},
      {"a copy from before the run", {U, U, U, U}, PagesConverted{0, 0}, 100000, RecordFit::PUT_BACK, 0},
      {"a copy whose bytes are ahead of the record",
       {C, C, C, U},
       PagesConverted{8192, 8192},
       100000,
       RecordFit::DOES_NOT_FIT,
       49201},
      {"a copy whose bytes are behind the record",
       {C, U, U, U},
       PagesConverted{0, 0},
       100000,
       RecordFit::DOES_NOT_FIT,
       11},
      {"pages that fit no cut", {C, C, U, U}, std::nullopt, 100000, RecordFit::DOES_NOT_FIT, 40960},
      {"another file", {N, C, U, U}, PagesConverted{0, 0}, 100000, RecordFit::DOES_NOT_FIT, 0},
      {"another size", {C, C, U, U}, PagesConverted{0, 0}, 99999, RecordFit::DOES_NOT_FIT, 40960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordFound found = judge_record(record, c.size, c.states, c.pages);
    EXPECT_EQ(found.fit, c.fit);
    EXPECT_EQ(found.converted, c.converted);
  }
  // A record of a size changed under the run is never finished from, but a file that its
  // witnesses show converted to the end, or put back, is told as such.
  ResumeRecord changed = record;
  changed.state = RecordState::SIZE_CHANGED;
  changed.end = changed.done;
  EXPECT_EQ(judge_record(changed, 100000, {C, C, U, U}, PagesConverted{}).fit, RecordFit::DOES_NOT_FIT);
  EXPECT_EQ(judge_record(changed, 100000, {C, C, C, C}, PagesConverted{}).fit, RecordFit::FINISHED);
  EXPECT_EQ(judge_record(changed, 120000, {U, U, U, U}, PagesConverted{}).fit, RecordFit::PUT_BACK);
}

}  // namespace
}  // namespace ruskod
