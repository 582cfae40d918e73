// The search on several threads: the answer of the search on one, chain, best of each length and
// every tie, on any number of threads; the trace printed by the calling thread alone, and the
// progress told on it with the same counts; the threads joined when the observer fails.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "detect/sample.h"
#include "detect/search/search.h"
#include "support/russian_text.h"
#include "support/sample_search.h"
#include "support/search_harness.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

const std::string LETTER =
    "Милая Оля, пишу тебе с дачи. Вишня в этом году уродилась такая, что мы варим варенье каждый "
    "вечер, а соседи приходят за ягодами с вёдрами. Приезжай в субботу, я встречу тебя у станции.";

// Texts of every kind: a letter in the four code pages and converted wrongly twice, words
// converted wrongly by random chains, arbitrary bytes, and texts full of ties, where many chains
// score the same in different subtrees and the first visited must win.
std::vector<std::pair<std::string, std::string>> texts() {
  std::vector<std::pair<std::string, std::string>> all;
  for (const char* code_page : {"CP866", "KOI8-R", "CP1251", "ISO-8859-5"})
    all.emplace_back(code_page, test::iconv_convert(LETTER, code_page));
  std::string doubled = test::iconv_convert(LETTER, "CP1251");
  test::apply_chain(doubled, {10, 4});
  all.emplace_back("Windows-1251 read twice wrongly", doubled);
  std::mt19937 random(31);
  for (int round = 0; round < 4; ++round) {
    std::string words = test::random_words(random, 30 + 40 * round);
    test::apply_chain(words, test::random_chain(random, 1 + round % 3));
    all.emplace_back("random words " + std::to_string(round), words);
  }
  std::string arbitrary;
  for (int i = 0; i < 2000; ++i) arbitrary += static_cast<char>(i % 7 == 0 ? ' ' : 0x80 + (i * 37) % 128);
  all.emplace_back("arbitrary bytes", arbitrary);
  all.emplace_back("unchanged by six tables", "\x85\x85 \x85");
  all.emplace_back("unchanged by most recodings", "\x82\x84 \x82");
  all.emplace_back("same byte repeated", std::string(300, '\xAE'));
  all.emplace_back("repeated word", " \xAC\xEB \xAC\xEB \xAC\xEB ");
  all.emplace_back("merging bytes in words",
                   " \xC9\xF0 \xD9\xF1 \xDB\xCB \xD0\xF8 \xA3\xB3 \xA1\xF3 \xA8\xB8 \x82\x84 ");
  return all;
}

TextSample sample_of(const std::string& text) {
  std::optional<TextSample> sample =
      test::extract_sample(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size());
  if (!sample) throw std::runtime_error("no sample");
  return *sample;
}

// Buffers whose searches run on `count` threads from depth 3 on.
SearchBuffers threaded(int count) {
  SearchBuffers buffers;
  buffers.threads = {count, 3};
  return buffers;
}

// The same answer: the best chain up to its end and its score, the untouched sample's score, and
// for every length its best chain and score, or none.
void expect_same_state(const SearchState& got, const SearchState& expected) {
  EXPECT_EQ(got.best_score, expected.best_score);
  for (std::size_t k = 1; k < expected.best.size(); ++k) {
    ASSERT_EQ(got.best[k], expected.best[k]) << "entry " << k;
    if (expected.best[k] == END_OF_SEQUENCE) break;
  }
  EXPECT_EQ(got.unchanged_score, expected.unchanged_score);
  EXPECT_EQ(got.best_of_length, expected.best_of_length);
  EXPECT_EQ(got.score_of_length, expected.score_of_length);
}

TEST(SearchThreads, SameAnswerOnAnyNumberOfThreads) {
  for (const auto& [label, text] : texts()) {
    const TextSample sample = sample_of(text);
    for (int depth = 3; depth <= 5; ++depth) {
      const SearchState one = test::search_sample(sample.text(), depth);
      for (const int count : {2, 3, 15}) {
        SCOPED_TRACE(label + ", depth " + std::to_string(depth) + ", " + std::to_string(count) + " threads");
        SearchBuffers buffers = threaded(count);
        expect_same_state(test::search_sample(sample.text(), depth, nullptr, &buffers), one);
      }
    }
  }
}

// Chains of one length that give the same text tie, wherever they lie: for a KOI8-R text,
// koi->iso iso->win win->alt and koi->win win->iso iso->alt, say, in subtrees far apart. On one
// thread a subtree each, which start together and run in any order, the first visited still wins.
TEST(SearchThreads, TiesGoToTheFirstVisitedOnAnyOrder) {
  for (const char* code_page : {"KOI8-R", "CP1251"}) {
    const TextSample sample = sample_of(test::iconv_convert(LETTER, code_page));
    for (int depth = 3; depth <= 4; ++depth) {
      const SearchState one = test::search_sample(sample.text(), depth);
      for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(std::string(code_page) + ", depth " + std::to_string(depth) + ", round " +
                     std::to_string(round));
        SearchBuffers buffers = threaded(132);
        expect_same_state(test::search_sample(sample.text(), depth, nullptr, &buffers), one);
      }
    }
  }
}

// The threads' answer held to the literal search, trace and all: a search with a trace runs on
// the calling thread in the order of the walk, whatever the threads allowed.
TEST(SearchThreads, AgreesWithTheReferenceSearch) {
  const auto all = texts();
  for (std::size_t t = 0; t < all.size(); t += 3) {
    SCOPED_TRACE(all[t].first);
    const TextSample sample = sample_of(all[t].second);
    SearchBuffers buffers = threaded(4);
    test::expect_same_as_reference(sample.text(), 4, false, &buffers);
    test::expect_same_as_reference(sample.text(), 3, true, &buffers);
  }
}

// One set of buffers searched again and again on threads, deeper and shallower in turn, as the
// run keeps them for its files: no subtree's result reaches the next search.
TEST(SearchThreads, OneSearchAfterAnother) {
  const auto all = texts();
  SearchBuffers kept = threaded(5);
  for (const int depth : {4, 6, 3, 5}) {
    for (std::size_t t = 0; t < all.size(); t += 4) {
      SCOPED_TRACE(all[t].first + ", depth " + std::to_string(depth));
      const TextSample sample = sample_of(all[t].second);
      expect_same_state(test::search_sample(sample.text(), depth, nullptr, &kept),
                        test::search_sample(sample.text(), depth));
    }
  }
}

struct ProgressSeen {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  bool elsewhere = false;  // a call came on another thread than the one that searched
  std::thread::id caller = std::this_thread::get_id();
};

void record_progress(void* context, std::uint64_t tried, std::uint64_t total) {
  auto& seen = *static_cast<ProgressSeen*>(context);
  seen.calls.emplace_back(tried, total);
  seen.elsewhere |= std::this_thread::get_id() != seen.caller;
}

// The progress of a search on threads is told on the calling thread, every PROGRESS_INTERVAL
// of the chains tried by all of them, as a search on one thread tells it.
TEST(SearchThreads, TellsTheProgressOnTheCallingThread) {
  const TextSample sample = sample_of(test::iconv_convert(LETTER, "KOI8-R"));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  for (std::uint64_t tried = PROGRESS_INTERVAL; tried <= candidates_up_to(6); tried += PROGRESS_INTERVAL)
    expected.emplace_back(tried, candidates_up_to(6));
  for (const int count : {1, 4, 15}) {
    SCOPED_TRACE(std::to_string(count) + " threads");
    ProgressSeen seen;
    const SearchObserver observer{nullptr, &seen, record_progress};
    SearchBuffers buffers = threaded(count);
    expect_same_state(test::search_sample(sample.text(), 6, &observer, &buffers),
                      test::search_sample(sample.text(), 6));
    EXPECT_EQ(seen.calls, expected);
    EXPECT_FALSE(seen.elsewhere);
  }
}

void fail_progress(void* /*context*/, std::uint64_t /*tried*/, std::uint64_t /*total*/) {
  throw std::runtime_error("progress refused");
}

// An observer that throws ends the search on threads with its exception, the threads joined,
// and the same buffers search on as before.
TEST(SearchThreads, AnObserverThatThrowsEndsTheSearch) {
  const TextSample sample = sample_of(test::iconv_convert(LETTER, "CP1251"));
  SearchBuffers buffers = threaded(6);
  const SearchObserver failing{nullptr, nullptr, fail_progress};
  EXPECT_THROW(test::search_sample(sample.text(), 6, &failing, &buffers), std::runtime_error);
  expect_same_state(test::search_sample(sample.text(), 5, nullptr, &buffers),
                    test::search_sample(sample.text(), 5));
}

// One thread asked for, a search shallower than the threads' depth, or a build without threads:
// the calling thread alone. Every processor, when asked for with 0.
TEST(SearchThreads, CountsTheThreadsAskedFor) {
  EXPECT_EQ(search_thread_count({1, 3}), 1);
  EXPECT_EQ(search_thread_count({-2, 3}), 1);
  EXPECT_EQ(search_thread_count({7, 3}), 7);
  EXPECT_EQ(search_thread_count({1000, 3}), 132);  // one a subtree at most
  EXPECT_GE(search_thread_count({0, 3}), 1);
  EXPECT_EQ(SearchBuffers().threads.count, 1);
  EXPECT_EQ(SearchBuffers().threads.from_depth, THREADED_FROM_DEPTH);
}

}  // namespace
}  // namespace ruskod
