// A chain with UTF-8 steps written block by block: the same text wherever the blocks are cut,
// the whole text's as -u writes it, and a part that does not fit stopped at its offset.
#include "recode/utf8_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detect/utf8_detect.h"
#include "support/utf8_kinds.h"

namespace ruskod {
namespace {

const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// `text` written by `plan` in blocks of `block` bytes (the last one shorter), or the fault.
Utf8ChainResult write_in_blocks(const Utf8ChainPlan& plan, const std::string& text, std::size_t block,
                                std::string& out) {
  Utf8ChainCarry carry;
  start_utf8_chain(plan, carry);
  Utf8ChainBuffers buffers;
  out.clear();
  std::size_t from = 0;
  do {
    const std::size_t length = std::min(block, text.size() - from);
    std::vector<std::uint8_t> piece(utf8_chain_room(length));
    const Utf8ChainResult result = write_utf8_chain(plan, carry, buffers, bytes_of(text) + from, length,
                                                    from + length == text.size(), piece.data());
    if (result.fault != StreamFault::NONE) return result;
    out.append(reinterpret_cast<const char*>(piece.data()), result.written);
    from += length;
  } while (from < text.size());
  return {};
}

// The detection of `text` at `depth`, which must find a chain.
Utf8Detection detected(const std::string& text, int depth) {
  const Utf8Detection detection = detect_chain_through_utf8(bytes_of(text), text.size(), depth);
  EXPECT_EQ(detection.verdict, Verdict::CHAIN_FOUND);
  return detection;
}

TEST(Utf8Chain, EveryKindWrittenAsTheWholeTextIsWhereverItsBlocksAreCut) {
  for (const test::Utf8Kind& kind : test::utf8_kinds()) {
    const std::optional<test::Garbled> garbled = kind.garble(test::russian_originals()[5].text);
    ASSERT_TRUE(garbled) << kind.name;
    SCOPED_TRACE(kind.name);
    const Utf8Detection detection = detected(garbled->bytes, kind.depth);
    const Utf8ChainPlan plan = plan_utf8_chain(detection.chain.view(), detection.leaves_utf8);
    const std::string whole = test::restore_utf8(garbled->bytes, detection);
    for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                    std::size_t{64}, garbled->bytes.size()}) {
      std::string out;
      EXPECT_EQ(write_in_blocks(plan, garbled->bytes, block, out).fault, StreamFault::NONE) << block;
      EXPECT_EQ(out, whole) << "blocks of " << block;
    }
  }
}

// Every UTF-8 step of a chain carries a sequence that a block's end cuts: text that went through
// UTF-8 three times, cut into two blocks at every offset.
TEST(Utf8Chain, ASequenceCutAtEveryOffsetOfABlockBoundary) {
  const auto kind = *std::find_if(test::utf8_kinds().begin(), test::utf8_kinds().end(),
                                  [](const test::Utf8Kind& k) { return k.name.ends_with("three times"); });
  const std::string original = "Съешь ещё этих мягких булок, да выпей чаю — «сейчас же»!\n";
  const std::string garbled = kind.garble(original)->bytes;
  const Utf8ChainPlan plan = plan_utf8_chain(detected(garbled, 1).chain.view(), true);
  for (std::size_t cut = 0; cut <= garbled.size(); ++cut) {
    Utf8ChainCarry carry;
    start_utf8_chain(plan, carry);
    Utf8ChainBuffers buffers;
    std::string out;
    for (const auto& [from, to] : {std::pair{std::size_t{0}, cut}, std::pair{cut, garbled.size()}}) {
      std::vector<std::uint8_t> piece(utf8_chain_room(to - from));
      const Utf8ChainResult result = write_utf8_chain(plan, carry, buffers, bytes_of(garbled) + from,
                                                      to - from, to == garbled.size(), piece.data());
      ASSERT_EQ(result.fault, StreamFault::NONE) << cut;
      out.append(reinterpret_cast<const char*>(piece.data()), result.written);
    }
    EXPECT_EQ(out, original) << "cut at " << cut;
  }
}

// A tail that does not fit stops the writing at the offset in the file of the first byte of the
// character that does not fit, whichever stage it fails in.
TEST(Utf8Chain, ATailThatDoesNotFitStopsAtItsOffset) {
  const std::string head = test::read_in_page(
      test::read_in_page("Письмо дошло за неделю, хотя почта обещала три дня.\n", CodePage::WIN),
      CodePage::WIN);
  struct Case {
    const char* name;
    std::string tail;
    std::size_t fault_in_tail;  // where in the tail the first byte that does not fit is
    StreamFault fault;
  };
  const std::string once = test::read_in_page("Ответ пришёл сразу.", CodePage::WIN);
  const Case cases[] = {
      {"bytes of Windows-1251, no UTF-8", "\xCE\xF2\xE2\xE5\xF2", 0, StreamFault::NOT_UTF8},
      {"a character no page has", "ok \xE4\xB8\xAD", 3, StreamFault::NO_BYTE},
      {"a sequence the end cuts", "ok \xD0", 3, StreamFault::CUT_AT_END},
      // UTF-8 read as Windows-1251 once only: both steps fit, and what they leave is Windows-1251,
      // which the check of the end finds no UTF-8; the offset is that of the character in the file
      // that the first step read its first byte from.
      {"a part that went through UTF-8 once", "ok " + once, 3, StreamFault::NOT_UTF8},
  };
  const Utf8ChainPlan plan = plan_utf8_chain(detected(head, 1).chain.view(), true);
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      std::string out;
      const Utf8ChainResult result = write_in_blocks(plan, head + c.tail, block, out);
      EXPECT_EQ(result.fault, c.fault);
      EXPECT_EQ(result.fault_offset, head.size() + c.fault_in_tail);
    }
  }
}

}  // namespace
}  // namespace ruskod
