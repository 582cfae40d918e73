// The resume record: its text both ways, and the witnesses that tell which pages of a group
// a write cut short had converted, wherever it was cut.
#include "run/resume_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "recode/recode.h"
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
  record.checked = true;
  record.check_at = 4'294'967'000;
  record.check_was = 0xC1;
  record.pages = "00ac1fffd2-----";
  std::string text;
  const std::size_t length = record_length(record.steps.size(), 3 * RECORD_PAGE);
  text.reserve(length);
  format_record(record, length, text);
  EXPECT_EQ(text.size(), length);
  EXPECT_TRUE(
      text.starts_with("1 5000000000 4294967296 4294975498 koi->alt,alt->win 4294967000:c1 "
                       "00ac1fffd2----- "));
  const std::optional<ResumeRecord> parsed = parse_record(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->size, record.size);
  EXPECT_EQ(parsed->done, record.done);
  EXPECT_EQ(parsed->end, record.end);
  EXPECT_EQ(parsed->steps, record.steps);
  EXPECT_TRUE(parsed->checked);
  EXPECT_EQ(parsed->check_at, record.check_at);
  EXPECT_EQ(parsed->check_was, record.check_was);
  EXPECT_EQ(parsed->pages, record.pages);

  // The longest record of a full group and ten steps still fits the 4 KiB an ext4 attribute takes.
  EXPECT_LT(record_length(10, 8 * 128 * 1024), 4000u);
}

// Anything that is not a record of this version, or says what no record can, is not used.
TEST(ResumeRecord, MalformedTextsAreRefused) {
  const std::vector<std::string> texts = {
      "",
      "1",
      "2 100000 0 0 koi->alt - -",    // another version
      "1 100000 0 0 koi->alt -",      // no pages field
      "1 100000 0 0 koi->alt - - x",  // a field too many
      "1 100000 0 0 koi->koi - -",    // no such recoding
      "1 100000 0 0  - -",            // no chain
      "1 100000 0 0 koi->alt,,koi->alt - -",
      "1 100000 0 0 koi->alt - -x",          // pages where there are none
      "1 100000 9000 8000 koi->alt - -",     // done after end
      "1 100000 0 200000 koi->alt - -",      // end past the size
      "1 100000 0 4096 koi->alt - -",        // a page and no witness for it
      "1 100000 0 4096 koi->alt - 00ac1zz",  // a witness too many, and not hexadecimal
      "1 100000 0 4096 koi->alt - 00aG1",
      "1 100000 100 100 koi->alt 100:c1 -",  // the check byte is not before done
      "1 100000 100 100 koi->alt 50:c -",
      "1 100000 100 100 koi->alt 50c1 -",
      "1 0100000 0 0 koi->alt - -",  // numbers as written, without leading zeros
      "1 -1 0 0 koi->alt - -",
      "1 99999999999999999999999 0 0 koi->alt - -",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_record(text).has_value());
  }
  std::string eleven = "1 100000 0 0 koi->alt";
  for (int i = 0; i < 10; ++i) eleven += ",koi->alt";
  EXPECT_FALSE(parse_record(eleven + " - -").has_value());
  EXPECT_TRUE(parse_record("1 100000 0 0 koi->alt - -   ").has_value());
}

// The record comes from the file, where anyone who may write the file may have put anything:
// texts a byte or two away from a good one are read without a fault, and whatever is taken for
// a record reads back the same once written again.
TEST(ResumeRecord, AnyTextIsReadSafely) {
  const std::string good = "1 300000 131072 262144 koi->alt,alt->win 131000:c1 " + std::string(32 * 5, '-');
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
      const std::optional<std::uint64_t> before = finish_pages(group, record, table);
      ASSERT_TRUE(before.has_value());
      // The converted pages before the first that was not are told back, up to the group's end.
      EXPECT_GE(*before, std::min(cut, end) - start);
      EXPECT_TRUE(
          std::equal(group.begin(), group.end(), converted.begin() + static_cast<std::ptrdiff_t>(start)));
      if (cut >= end) break;
    }
  }
}

// A witness that is neither what its byte was nor what it becomes means that the file is not
// what the record was written for; so does a check byte that is not converted.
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
  EXPECT_FALSE(finish_pages(changed, record, table).has_value());

  record.checked = true;
  record.check_at = 7;
  record.check_was = original[7];
  std::vector<std::uint8_t> converted = original;
  recode_buffer(converted.data(), converted.size(), table);
  EXPECT_TRUE(original[7] != converted[7]);
  EXPECT_TRUE(check_fits(record, converted[7], table));
  EXPECT_FALSE(check_fits(record, original[7], table));

  // The check moves to the last witness of the pages written back.
  advance_check(record, RECORD_PAGE + 1);
  EXPECT_EQ(record.check_at, RECORD_PAGE + std::stoul(record.pages.substr(5, 3), nullptr, 16));

  // Regression: a record that says exactly how far the file got, inside a page and with no
  // pages in flight, was walked as if it named the page it ends in.
  std::optional<ResumeRecord> exact = parse_record("1 26000 25600 25600 koi->alt 7:c1 -");
  ASSERT_TRUE(exact.has_value());
  advance_check(*exact, 26000);
  EXPECT_EQ(exact->check_at, 7u);
  EXPECT_EQ(finish_pages({}, *exact, table), 0u);
}

}  // namespace
}  // namespace ruskod
