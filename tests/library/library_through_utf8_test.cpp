// The library's detection through UTF-8 and its writing of a file by such a chain: the same
// chains as detection, the steps' names, the UTF-8 that -u writes, and the part that does not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "detect/utf8_detect.h"
#include "ruskod/ruskod.h"
#include "support/utf8_kinds.h"

namespace ruskod {
namespace {

// The pointer borrows from `text` and copies nothing. Calls such as bytes_of("x") build a
// temporary string that lives until the end of the whole statement, so the pointer may be passed
// on within that call but not kept in a variable.
const unsigned char* bytes_of(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// `text` written by `steps` through the library in blocks of `block` bytes; the result of the
// first call that is not RUSKOD_OK, with the offset it names, or RUSKOD_OK.
RuskodResult write_through(const RuskodSteps& steps, const std::string& text, std::size_t block,
                           std::string& out, unsigned long long& offset) {
  // One writer serves the whole loop, since it has to remember what an earlier block left
  // unfinished.
  RuskodUtf8Writer writer;
  EXPECT_EQ(ruskod_utf8_writer_start(&writer, &steps), RUSKOD_OK);
  out.clear();
  std::size_t from = 0;
  // The body runs at least once, so an empty text still makes one call, of length 0 and marked as
  // the last. With 250 bytes and a block of 100 the lengths are 100, 100 and 50, and the
  // last-block flag is set on the third call alone.
  do {
    const std::size_t length = std::min(block, text.size() - from);
    // The room is counted from this block's length, not from the whole text. The writer refuses a
    // buffer even one byte smaller than this macro asks for, as WrongArgumentsAndASpentWriter
    // checks.
    std::vector<unsigned char> piece(RUSKOD_UTF8_WRITER_ROOM(length));
    std::size_t written = 0;
    const RuskodResult result =
        ruskod_utf8_writer_write(&writer, bytes_of(text) + from, length, from + length == text.size(),
                                 piece.data(), piece.size(), &written, &offset);
    // `out` then holds what the earlier blocks gave, and nothing of the block that failed.
    if (result != RUSKOD_OK) return result;
    out.append(reinterpret_cast<const char*>(piece.data()), written);
    from += length;
  } while (from < text.size());
  return RUSKOD_OK;
}

// Each kind of garbling is undone twice, through the library's C interface and through the
// internal detection, and the two must agree on the chain, its names and the bytes written.
TEST(LibraryThroughUtf8, TheChainsOfDetectionAndTheUtf8OfMinusU) {
  for (const test::Utf8Kind& kind : test::utf8_kinds()) {
    const std::optional<test::Garbled> garbled = kind.garble(test::russian_originals()[5].text);
    ASSERT_TRUE(garbled);
    SCOPED_TRACE(kind.name);
    RuskodSteps steps;
    const RuskodResult result =
        ruskod_detect_through_utf8(bytes_of(garbled->bytes), garbled->bytes.size(), kind.depth, &steps);
    const Utf8Detection detection =
        detect_chain_through_utf8(bytes_of(garbled->bytes), garbled->bytes.size(), kind.depth);
    EXPECT_EQ(result, RUSKOD_CHAIN_FOUND);
    std::string names;
    // The expected names are joined by one space, with none before the first, as in "a b" for two
    // steps.
    for (const std::string& name : kind.chain) names += (names.empty() ? "" : " ") + name;
    EXPECT_STREQ(steps.names, names.c_str());
    // A mismatch ends the test here, because the loop below uses one length to index both chains.
    ASSERT_EQ(steps.length, detection.chain.length);
    for (int k = 0; k < steps.length; ++k) {
      EXPECT_EQ(steps.steps[k], detection.chain.steps[static_cast<std::size_t>(k)]);
      EXPECT_STREQ(ruskod_step_name(steps.steps[k]), kind.chain[static_cast<std::size_t>(k)].c_str());
    }
    EXPECT_EQ(steps.leaves_utf8, detection.leaves_utf8 ? 1 : 0);
    EXPECT_EQ(steps.written, 1);
    // Blocks of one byte cut each multi-byte sequence apart, so the writer has to carry its
    // beginning over to the next call. The largest block, 1048576 bytes, lets a shorter text go
    // through in a single call.
    for (const std::size_t block : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
      std::string out;
      unsigned long long offset = 0;
      EXPECT_EQ(write_through(steps, garbled->bytes, block, out, offset), RUSKOD_OK);
      EXPECT_EQ(out, test::restore_utf8(garbled->bytes, detection)) << "blocks of " << block;
    }
  }
}

// The explained detection gives the same result and chain, and the kept chains of the best classes:
// best first, the chosen one among them.
TEST(LibraryThroughUtf8, TheExplanationHoldsTheBestClassesAndTheChosenOne) {
  for (const test::Utf8Kind& kind : test::utf8_kinds()) {
    const std::string garbled = kind.garble(test::russian_originals()[5].text)->bytes;
    SCOPED_TRACE(kind.name);
    RuskodSteps plain;
    RuskodSteps steps;
    RuskodUtf8Explanation explanation;
    const RuskodResult result =
        ruskod_detect_through_utf8(bytes_of(garbled), garbled.size(), kind.depth, &plain);
    ASSERT_EQ(ruskod_detect_through_utf8_explained(bytes_of(garbled), garbled.size(), kind.depth, &steps,
                                                   &explanation, nullptr, nullptr),
              result);
    // The comparison takes in the whole struct, unused steps and the tail behind the names
    // included. Neither struct is initialised here, so it holds only if both calls fill every byte
    // alike.
    EXPECT_EQ(std::memcmp(&plain, &steps, sizeof steps), 0);
    EXPECT_EQ(explanation.searched, 1);
    // A chosen index of -1 stands for no chain, so this must stop the test before the index is
    // used on the next line.
    ASSERT_GE(explanation.chosen, 0);
    const RuskodStepsCandidate& chosen = explanation.candidates[explanation.chosen];
    EXPECT_STREQ(chosen.steps.names, steps.names);
    EXPECT_EQ(chosen.steps.leaves_utf8, steps.leaves_utf8);
    EXPECT_EQ(chosen.score, explanation.chosen_score);
    // The comparison is strict: a chain has to score better than the text left as it is, and a tie
    // would not do.
    EXPECT_GT(explanation.chosen_score, explanation.untouched_score);
    // Neighbours are compared from the second candidate on, and equal scores are allowed.
    for (int k = 1; k < explanation.count; ++k)
      EXPECT_GE(explanation.candidates[k - 1].score, explanation.candidates[k].score);
  }
  // Correct UTF-8 is searched and keeps no chain; ASCII is not searched.
  RuskodSteps steps;
  RuskodUtf8Explanation explanation;
  const std::string correct = test::russian_originals()[5].text;
  EXPECT_EQ(ruskod_detect_through_utf8_explained(bytes_of(correct), correct.size(), 2, &steps, &explanation,
                                                 nullptr, nullptr),
            RUSKOD_UTF8_TEXT);
  EXPECT_EQ(explanation.searched, 1);
  EXPECT_EQ(explanation.chosen, -1);
  // With no chain chosen, the score reported as chosen is that of the untouched text.
  EXPECT_EQ(explanation.chosen_score, explanation.untouched_score);
  // Candidates are listed even when all of them lost to the untouched text, so a count above 0
  // does not mean that a chain was found.
  EXPECT_GT(explanation.count, 0);
  EXPECT_EQ(
      ruskod_detect_through_utf8_explained(bytes_of("plain"), 5, 2, &steps, &explanation, nullptr, nullptr),
      RUSKOD_NO_RUSSIAN_TEXT);
  // `explanation` still holds the search above, with searched 1 and a positive count, so both
  // zeros show that the call resets it even when it does not search.
  EXPECT_EQ(explanation.searched, 0);
  EXPECT_EQ(explanation.count, 0);
  // The explanation itself is required, while the two last arguments were null in the successful
  // calls above too.
  EXPECT_EQ(ruskod_detect_through_utf8_explained(bytes_of("x"), 1, 2, &steps, nullptr, nullptr, nullptr),
            RUSKOD_INVALID_ARGUMENT);
}

TEST(LibraryThroughUtf8, CorrectUtf8KeepsNoChain) {
  for (const test::NamedText& text : test::correct_utf8_texts()) {
    RuskodSteps steps;
    EXPECT_EQ(ruskod_detect_through_utf8(bytes_of(text.text), text.text.size(), RUSKOD_DEFAULT_DEPTH, &steps),
              RUSKOD_UTF8_TEXT)
        << text.name;
    // An empty chain alone does not tell whether there is something to write: here `written` is 0,
    // while the CP866 text at the end of this test has 1.
    EXPECT_EQ(steps.length, 0);
    EXPECT_EQ(steps.written, 0);
    EXPECT_STREQ(steps.names, "");
  }
  RuskodSteps steps;
  const std::string koi = test::write_in_page("Спасибо, всё пришло вовремя.", CodePage::KOI).value();
  EXPECT_EQ(ruskod_detect_through_utf8(bytes_of(koi), koi.size(), 2, &steps), RUSKOD_CHAIN_FOUND);
  EXPECT_STREQ(steps.names, "koi->alt");
  // One table step is enough here, and its result is CP866 bytes rather than UTF-8, hence the 0.
  EXPECT_EQ(steps.leaves_utf8, 0);
  const std::string cp866 = test::write_in_page("Спасибо, всё пришло вовремя.", CodePage::ALT).value();
  EXPECT_EQ(ruskod_detect_through_utf8(bytes_of(cp866), cp866.size(), 2, &steps), RUSKOD_NO_RECODING_NEEDED);
  EXPECT_EQ(steps.written, 1) << "a text that reads as CP866 is written as UTF-8 by the empty chain";
}

TEST(LibraryThroughUtf8, APartThatDoesNotFitNamesItsOffset) {
  const std::string head = test::read_in_page("Мы приедем в субботу к обеду.\n", CodePage::WIN);
  RuskodSteps steps;
  // Both checks stop the test on failure, since the offset expected below makes sense only for a
  // chain that reads UTF-8 and writes CP1251.
  ASSERT_EQ(ruskod_detect_through_utf8(bytes_of(head), head.size(), 2, &steps), RUSKOD_CHAIN_FOUND);
  ASSERT_STREQ(steps.names, "utf8->win");
  std::string out;
  unsigned long long offset = 0;
  // The bytes E4 B8 AD are well-formed UTF-8 for one character, U+4E2D, which CP1251 does not
  // have. So it is the page that refuses it, not the decoding.
  EXPECT_EQ(write_through(steps, head + "ok \xE4\xB8\xAD", 5, out, offset), RUSKOD_DOES_NOT_FIT);
  // "ok " takes three bytes, so the offset names the first byte of the character that does not
  // fit. It counts from the start of the whole text, although the writer got it in blocks of 5.
  EXPECT_EQ(offset, head.size() + 3);
  EXPECT_STREQ(ruskod_result_name(RUSKOD_DOES_NOT_FIT), "does not fit the chain");
  EXPECT_STREQ(ruskod_result_name(RUSKOD_OUTPUT_TOO_SMALL), "output too small");
}

TEST(LibraryThroughUtf8, WrongArgumentsAndASpentWriter) {
  RuskodSteps steps;
  EXPECT_EQ(ruskod_detect_through_utf8(nullptr, 1, 2, &steps), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_through_utf8(bytes_of("x"), 1, 0, &steps), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_detect_through_utf8(bytes_of("x"), 1, 2, nullptr), RUSKOD_INVALID_ARGUMENT);
  // A null pointer is refused with length 1 but accepted with length 0, where it stands for an
  // empty text.
  EXPECT_EQ(ruskod_detect_through_utf8(nullptr, 0, 2, &steps), RUSKOD_NO_RUSSIAN_TEXT);

  EXPECT_EQ(ruskod_step_name(-1), nullptr);
  EXPECT_EQ(ruskod_step_name(RUSKOD_STEP_COUNT), nullptr);
  for (int id = 0; id < RUSKOD_STEP_COUNT; ++id) EXPECT_EQ(ruskod_step_id(ruskod_step_name(id)), id);
  // The first twelve step ids are the recoding ids with the same names, so these numbers can be
  // used for either.
  for (int id = 0; id < 12; ++id) EXPECT_STREQ(ruskod_step_name(id), ruskod_recoding_name(id));
  EXPECT_EQ(ruskod_step_id("utf8->cp866"), -1);
  EXPECT_EQ(ruskod_step_id(nullptr), -1);

  std::memset(&steps, 0, sizeof steps);
  steps.length = 4;
  for (int k = 0; k < 4; ++k) steps.steps[k] = 14;  // four UTF-8 steps: one too many
  RuskodUtf8Writer writer;
  EXPECT_EQ(ruskod_utf8_writer_start(&writer, &steps), RUSKOD_INVALID_ARGUMENT);
  steps.steps[3] = RUSKOD_STEP_COUNT;
  EXPECT_EQ(ruskod_utf8_writer_start(&writer, &steps), RUSKOD_INVALID_ARGUMENT);
  EXPECT_EQ(ruskod_utf8_writer_start(nullptr, &steps), RUSKOD_INVALID_ARGUMENT);
  // Steps behind the length are not looked at: steps[3] still holds the id refused above, yet the
  // start succeeds with steps[0] alone, the UTF-8 step 14.
  steps.length = 1;
  steps.leaves_utf8 = 1;
  ASSERT_EQ(ruskod_utf8_writer_start(&writer, &steps), RUSKOD_OK);
  unsigned char out[64];
  std::size_t written = 0;
  unsigned long long offset = 0;
  // Neither this refusal nor the next one spends the writer. The third call still gets as far as
  // judging its text, where a spent writer would answer RUSKOD_INVALID_ARGUMENT.
  EXPECT_EQ(ruskod_utf8_writer_write(&writer, bytes_of("ab"), 2, 0, out, RUSKOD_UTF8_WRITER_ROOM(2) - 1,
                                     &written, &offset),
            RUSKOD_OUTPUT_TOO_SMALL);
  EXPECT_EQ(ruskod_utf8_writer_write(&writer, bytes_of("ab"), 2, 0, nullptr, 64, &written, &offset),
            RUSKOD_INVALID_ARGUMENT);
  // The byte FF occurs nowhere in UTF-8, so it fails at once, and this failure ends the writer's
  // use.
  EXPECT_EQ(ruskod_utf8_writer_write(&writer, bytes_of("\xFF"), 1, 1, out, sizeof out, &written, &offset),
            RUSKOD_DOES_NOT_FIT);
  EXPECT_EQ(ruskod_utf8_writer_write(&writer, bytes_of("ab"), 2, 1, out, sizeof out, &written, &offset),
            RUSKOD_INVALID_ARGUMENT);  // spent
  RuskodUtf8Writer never_started{};
  EXPECT_EQ(
      ruskod_utf8_writer_write(&never_started, bytes_of("ab"), 2, 1, out, sizeof out, &written, &offset),
      RUSKOD_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace ruskod
