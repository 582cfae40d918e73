// ruskod_detect_explained: the same answer as ruskod_detect_chain, and the scores that the
// command's -v trace prints for it, read back from the trace of the real run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "detect/detect.h"
#include "fakes/faulty_system.h"
#include "recode/recode.h"
#include "run/report.h"
#include "ruskod/ruskod.h"
#include "support/russian_text.h"
#include "support/test_support.h"

namespace ruskod {
namespace {

// Checks the explained detection against two independent witnesses: the plain detection call,
// which has to give the same result and chain, and the trace printed by a verbose run of the
// command's own detection stage. The trace is parsed back into numbers, sorted here, and compared
// with the record the library filled in. Searches of depth 1 to 3 are checked candidate by
// candidate, and one of depth 7 by its two scores. Further tests cover the progress callback,
// refused arguments and calls from several threads at once.
const std::string SENTENCE =
    "Вчера мы ходили в лес за грибами, и это было очень весело. Привет всем, кто читает эти строки!\n";

// Short enough for a search of depth 7 to take a moment.
const std::string PHRASE = "Мы были в лесу, и это было весело.\n";

// The text is taken by value and spoilt in place, so the caller's string stays as it was and can
// be used for other cases.
std::string recoded(std::string text, const std::vector<RecodeId>& chain) {
  test::apply_chain(text, chain);
  return text;
}

// Texts of every kind: the three single recodings, one spoilt twice and three times, CP866 as it
// should be, and those that are never searched.
struct Text {
  const char* name;
  std::string bytes;
};

std::vector<Text> texts() {
  const std::string koi = test::iconv_convert(SENTENCE, "KOI8-R");
  // A fixed seed gives the same number sequence on each run.
  std::mt19937 random(3);
  const std::string prose = test::random_prose(random, 4000);
  std::string padded = koi;
  // The NULs run to the very end of what detection looks at. In the "binary data" case below,
  // letters follow the NUL instead.
  padded.resize(RUSKOD_DETECT_LIMIT, '\0');
  return {
      {"KOI8-R", koi},
      {"Windows-1251", test::iconv_convert(SENTENCE, "CP1251")},
      {"ISO-8859-5", test::iconv_convert(SENTENCE, "ISO-8859-5")},
      {"CP866", test::iconv_convert(SENTENCE, "CP866")},
      {"KOI8-R through win->alt", recoded(koi, {9})},
      {"prose through alt->win win->koi koi->iso", recoded(prose, {2, 4, 6})},
      {"a long text in KOI8-R", test::russian_text(40000).koi8},
      {"KOI8-R and NUL padding", padded},
      {"ASCII", "Nothing but ASCII here.\n"},
      {"UTF-8", SENTENCE},
      {"binary data", koi + std::string(1, '\0') + koi},
  };
}

// The pointer is borrowed from the string, so the string must outlive the call and not change
// meanwhile.
const unsigned char* bytes_of(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Two pointers cannot be a list of ints, so the braces pick the range constructor: the result is
// the first `length` steps, not the unused tail of the array.
std::vector<int> steps_of(const RuskodChain& chain) { return {chain.steps, chain.steps + chain.length}; }

// The records compared field by field: a RuskodChain ends in two bytes of padding.
bool same(const RuskodChain& a, const RuskodChain& b) {
  // Whole arrays are compared, including the entries past `length` and the bytes after the names'
  // terminating NUL. Two chains with equal steps but different leftovers in the tail count as
  // different.
  return a.length == b.length && std::equal(a.steps, a.steps + RUSKOD_MAX_DEPTH, b.steps) &&
         std::equal(a.names, a.names + RUSKOD_CHAIN_NAMES_SIZE, b.names);
}

bool same(const RuskodExplanation& a, const RuskodExplanation& b) {
  // Goes over every slot, not just the first `count`, so the unused slots must agree as well.
  for (int k = 0; k < RUSKOD_EXPLAINED_CANDIDATES; ++k) {
    if (!same(a.candidates[k].chain, b.candidates[k].chain) ||
        a.candidates[k].score != b.candidates[k].score) {
      return false;
    }
  }
  return a.searched == b.searched && a.ranked == b.ranked && a.sample_length == b.sample_length &&
         a.untouched_score == b.untouched_score && a.chosen_score == b.chosen_score && a.chosen == b.chosen &&
         a.count == b.count;
}

// What every field holds when nothing was searched.
RuskodExplanation cleared_explanation() {
  RuskodExplanation cleared{};
  // Zero would be a valid index into the candidates, so "none chosen" has to be -1.
  cleared.chosen = -1;
  return cleared;
}

struct Explained {
  RuskodResult result;
  RuskodChain chain;
  RuskodExplanation explanation;
};

Explained explain(const std::string& text, int depth) {
  Explained out{};
  out.result = ruskod_detect_explained(bytes_of(text), text.size(), depth, &out.chain, &out.explanation,
                                       nullptr, nullptr);
  return out;
}

// What the command's -v trace says of a file holding `text`: the sample's length, the
// untouched score, every chain tried with its score less its charge, in the order tried, and
// the chain reported.
struct Trace {
  // Set only when a "weight: " line is met. While it is false, `untouched` is just its initial 0
  // and says nothing about the text.
  bool searched = false;
  int sample_length = 0;
  int untouched = 0;
  std::vector<std::pair<std::vector<int>, int>> tried;
  std::vector<int> reported;
};

// Takes the number after the last "w = " in the line, so "w = 57" gives 57; stoi stops at the
// first character that is not part of the number. The line must contain the marker.
int w_of(const std::string& line) { return std::stoi(line.substr(line.rfind("w = ") + 4)); }

Trace trace_of_command(const std::string& text, int depth) {
  RunOptions options;
  // The lines parsed below are the verbose trace, so without this there would be nothing to read.
  options.verbose = true;
  options.max_depth = depth;
  CompositeTable composite;
  reset_composite(composite);
  const test::FaultySystem streams;
  // The command's stage is handed no more than its first chunk, while the library gets the whole
  // text and has to limit itself. A shorter text is passed whole.
  const std::string chunk = text.substr(0, RUSKOD_DETECT_LIMIT);
  const Detection detection =
      detect_and_report(streams.system(), "text", bytes_of(chunk), chunk.size(), options, composite);
  Trace trace;
  // The reported chain comes from the returned Detection, not from the printed text.
  for (const RecodeId id : chain_steps(detection)) trace.reported.push_back(id);
  std::istringstream lines(streams.messages());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Sample of ")) {
      // 10 is the length of "Sample of ".
      trace.sample_length = std::stoi(line.substr(10));
    } else if (line.starts_with("weight: ")) {
      trace.searched = true;
      trace.untouched = w_of(line);
    } else if (line.starts_with("Trying: ")) {
      std::vector<int> steps;
      std::size_t at = 8;
      // Cuts the names out between the commas and stops at the field that starts with "weight", or
      // when no comma is left. For "Trying: alt->win, win->koi, weight..." it starts at 8, takes
      // alt->win, moves to 18, takes win->koi, and stops at 28 with the steps {2, 4}.
      for (std::size_t comma;
           (comma = line.find(", ", at)) != std::string::npos && line.compare(at, 6, "weight") != 0;
           at = comma + 2) {
        // A name the library does not know becomes step -1, which then fails the comparison of
        // steps.
        steps.push_back(ruskod_recoding_id(line.substr(at, comma - at).c_str()));
      }
      // The printed w is before the charge, and the record's score is after it. The charge is 40
      // for one step, 60 for two and 80 for three, so a two-step chain printed with w = 500 is
      // kept as 440.
      const int charge = 20 * static_cast<int>(steps.size() + 1);
      trace.tried.emplace_back(steps, w_of(line) - charge);
    }
  }
  return trace;
}

TEST(LibraryExplained, AnswersAsDetectChainDoes) {
  for (const Text& text : texts()) {
    for (int depth : {1, 2, 3}) {
      SCOPED_TRACE(std::string(text.name) + ", depth " + std::to_string(depth));
      // Left uninitialised on purpose of the comparison: `same` looks at every entry, so the call
      // has to fill in the whole record.
      RuskodChain plain;
      const RuskodResult expected =
          ruskod_detect_chain(bytes_of(text.bytes), text.bytes.size(), depth, &plain);
      const Explained explained = explain(text.bytes, depth);
      EXPECT_EQ(explained.result, expected);
      EXPECT_TRUE(same(explained.chain, plain));
    }
  }
  // A deep search, which ranks nothing.
  const std::string koi = test::iconv_convert(PHRASE, "KOI8-R");
  // win->alt, then win->koi.
  const std::string twice = recoded(koi, {9, 4});
  RuskodChain plain;
  const RuskodResult expected = ruskod_detect_chain(bytes_of(twice), twice.size(), 7, &plain);
  const Explained explained = explain(twice, 7);
  EXPECT_EQ(explained.result, expected);
  EXPECT_TRUE(same(explained.chain, plain));
}

// Up to depth 6 every chain is scored, and the record holds what the trace prints: the best
// eight, best first and of equal scores the first tried first, and where the chain reported is.
TEST(LibraryExplained, RanksWhatTheTracePrints) {
  for (const Text& text : texts()) {
    for (int depth : {1, 2, 3}) {
      SCOPED_TRACE(std::string(text.name) + ", depth " + std::to_string(depth));
      const Trace trace = trace_of_command(text.bytes, depth);
      const Explained got = explain(text.bytes, depth);
      const RuskodExplanation& e = got.explanation;
      // Asserted, not just expected, because the rest of the loop body takes its path from the
      // trace's flag.
      ASSERT_EQ(e.searched, trace.searched ? 1 : 0);
      if (!trace.searched) {
        EXPECT_TRUE(same(e, cleared_explanation()));
        continue;
      }
      EXPECT_EQ(e.ranked, 1);
      EXPECT_EQ(e.sample_length, trace.sample_length);
      EXPECT_EQ(e.untouched_score, trace.untouched);

      std::vector<std::pair<std::vector<int>, int>> best = trace.tried;
      // The sort must be stable: chains of equal score stay in the order tried. Scores 40, 70, 70
      // become the first 70, the second 70, then 40.
      std::stable_sort(best.begin(), best.end(),
                       [](const auto& a, const auto& b) { return a.second > b.second; });
      // The minimum keeps resize from growing the list with empty chains when fewer were tried
      // than the record has room for.
      best.resize(std::min<std::size_t>(best.size(), RUSKOD_EXPLAINED_CANDIDATES));
      ASSERT_EQ(e.count, static_cast<int>(best.size()));
      int chosen = -1;
      for (int k = 0; k < e.count; ++k) {
        SCOPED_TRACE(k);
        const RuskodCandidate& candidate = e.candidates[k];
        EXPECT_EQ(steps_of(candidate.chain), best[k].first);
        EXPECT_EQ(candidate.score, best[k].second);
        // Cleared first, because strcat needs an empty string to start from. Steps 2 and 4 then
        // give "alt->win win->koi", with no space at the end.
        RuskodChain named{};
        named.length = candidate.chain.length;
        std::copy(candidate.chain.steps, candidate.chain.steps + named.length, named.steps);
        for (int j = 0; j < named.length; ++j) {
          if (j > 0) std::strcat(named.names, " ");
          std::strcat(named.names, ruskod_recoding_name(named.steps[j]));
        }
        EXPECT_STREQ(candidate.chain.names, named.names);
        // Stays -1 when no chain was reported, or when the reported one is not among the best
        // listed.
        if (chosen < 0 && !trace.reported.empty() && best[k].first == trace.reported) chosen = k;
      }
      EXPECT_EQ(e.chosen, chosen);
      EXPECT_EQ(steps_of(got.chain), trace.reported);
      if (trace.reported.empty()) {
        EXPECT_EQ(e.chosen_score, trace.untouched);
      } else {
        // Looked up among all chains tried, not in `best`, since the chosen score has to be right
        // even if the chain fell outside the listed candidates.
        const auto reported = std::find_if(trace.tried.begin(), trace.tried.end(),
                                           [&](const auto& tried) { return tried.first == trace.reported; });
        ASSERT_NE(reported, trace.tried.end());
        EXPECT_EQ(e.chosen_score, reported->second);
      }
    }
  }
}

// Deeper, the search passes over the chains that cannot win and ranks none; the two scores
// given are those the trace prints for the untouched text and for the chain chosen.
TEST(LibraryExplained, GivesTheChosenScoreOfADeepSearch) {
  const std::string koi = test::iconv_convert(PHRASE, "KOI8-R");
  // The second text is searched but gets no chain: twice through win->alt it loses letters that no
  // chain brings back, so no chain's text reads. (A CP866 text would not be searched at all.)
  const std::string lost =
      recoded(test::iconv_convert(
                  "Вчера мы ходили в лес за грибами, и это было очень весело. Привет всем, кто читает эти "
                  "строки!\n",
                  "KOI8-R"),
              {9, 9});
  for (const std::string& text : {recoded(koi, {9}), lost}) {
    const Explained got = explain(text, 7);
    const RuskodExplanation& e = got.explanation;
    EXPECT_EQ(e.searched, 1);
    EXPECT_EQ(e.ranked, 0);
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.chosen, -1);
    // A trace only as deep as the chain found already includes that chain, and is far cheaper than
    // one of depth 7. With no chain the length is 0, so the depth is raised to 1, the least that
    // detection accepts.
    const Trace shallow = trace_of_command(text, std::max(1, got.chain.length));
    EXPECT_EQ(e.sample_length, shallow.sample_length);
    EXPECT_EQ(e.untouched_score, shallow.untouched);
    if (text == lost) {
      ASSERT_EQ(got.result, RUSKOD_NO_RECODING_NEEDED);
      // When no chain is chosen, the text as it stands is the choice, so both scores are the same.
      EXPECT_EQ(e.chosen_score, e.untouched_score);
      continue;
    }
    const auto chosen = std::find_if(shallow.tried.begin(), shallow.tried.end(),
                                     [&](const auto& tried) { return tried.first == steps_of(got.chain); });
    ASSERT_NE(chosen, shallow.tried.end());
    EXPECT_EQ(e.chosen_score, chosen->second);
  }
}

// Entry k of both lists comes from the same call.
struct ProgressSeen {
  std::vector<unsigned long long> tried;
  std::vector<unsigned long long> totals;
};

// `context` must point to a ProgressSeen; it is the last argument of the detection call, handed
// back. Nothing is locked here, so calls must not overlap.
void record_progress(void* context, unsigned long long tried, unsigned long long total) {
  auto& seen = *static_cast<ProgressSeen*>(context);
  seen.tried.push_back(tried);
  seen.totals.push_back(total);
}

TEST(LibraryExplained, TellsTheProgressOfALongSearch) {
  const std::string koi = test::iconv_convert(PHRASE, "KOI8-R");
  for (int depth : {4, 5}) {
    SCOPED_TRACE(depth);
    ProgressSeen seen;
    RuskodChain chain;
    RuskodExplanation explanation;
    EXPECT_EQ(ruskod_detect_explained(bytes_of(koi), koi.size(), depth, &chain, &explanation, record_progress,
                                      &seen),
              RUSKOD_CHAIN_FOUND);
    const unsigned long long total = candidates_up_to(depth);
    std::vector<unsigned long long> expected;
    // One call is expected at each multiple of 65536 up to and including the total, and none for a
    // remainder: a total of 150000 would give 65536 and 131072.
    for (unsigned long long tried = 65536; tried <= total; tried += 65536) expected.push_back(tried);
    EXPECT_EQ(seen.tried, expected);
    EXPECT_EQ(seen.totals, std::vector<unsigned long long>(expected.size(), total));
  }
}

TEST(LibraryExplained, RefusesBadArguments) {
  const std::string koi = test::iconv_convert(SENTENCE, "KOI8-R");
  // The two flags tell whether a real record or a null pointer is passed.
  struct Case {
    const char* name;
    const unsigned char* data;
    std::size_t length;
    int depth;
    bool chain;
    bool explanation;
  };
  for (const Case& c : {Case{"depth 0", bytes_of(koi), koi.size(), 0, true, true},
                        Case{"depth 11", bytes_of(koi), koi.size(), RUSKOD_MAX_DEPTH + 1, true, true},
                        Case{"no data", nullptr, 3, 2, true, true},
                        Case{"no chain", bytes_of(koi), koi.size(), 2, false, true},
                        Case{"no explanation", bytes_of(koi), koi.size(), 2, true, false}}) {
    SCOPED_TRACE(c.name);
    RuskodChain chain;
    RuskodExplanation explanation;
    // Filled with a nonzero pattern so that a record the refused call did not clear would show.
    std::memset(&chain, 0x55, sizeof chain);
    std::memset(&explanation, 0x55, sizeof explanation);
    EXPECT_EQ(ruskod_detect_explained(c.data, c.length, c.depth, c.chain ? &chain : nullptr,
                                      c.explanation ? &explanation : nullptr, nullptr, nullptr),
              RUSKOD_INVALID_ARGUMENT);
    // A record that was passed must come back cleared even if a different argument caused the
    // refusal.
    if (c.chain) {
      const RuskodChain empty{};
      EXPECT_TRUE(same(chain, empty));
    }
    if (c.explanation) {
      EXPECT_TRUE(same(explanation, cleared_explanation()));
    }
  }
  RuskodChain chain;
  RuskodExplanation explanation;
  // A null pointer is accepted when the length is 0: that is an empty text, not a bad argument.
  EXPECT_EQ(ruskod_detect_explained(nullptr, 0, 2, &chain, &explanation, nullptr, nullptr),
            RUSKOD_NO_RUSSIAN_TEXT);
  EXPECT_TRUE(same(explanation, cleared_explanation()));
}

// Threads that explain at once find what each finds alone.
TEST(LibraryThreads, ExplainEightAtOnceAsOneAlone) {
  constexpr int DEPTH = 3;
  std::mt19937 random(17);
  std::vector<std::string> cases;
  for (int k = 0; k < 8; ++k)
    cases.push_back(recoded(test::random_prose(random, 2000 + 700 * k), test::random_chain(random, k % 3)));
  std::vector<Explained> alone;
  // The answers to compare with are all found before any thread starts.
  for (const std::string& text : cases) alone.push_back(explain(text, DEPTH));
  // Sized in advance, so each thread writes to its own element and the vector never reallocates
  // under them.
  std::vector<Explained> together(cases.size());
  std::vector<std::thread> threads;
  // `t` is captured by copy because the loop goes on changing it while the threads run.
  for (std::size_t t = 0; t < cases.size(); ++t)
    threads.emplace_back([&, t] { together[t] = explain(cases[t], DEPTH); });
  // All threads must be joined before their answers are read.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < cases.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(together[t].result, alone[t].result);
    EXPECT_TRUE(same(together[t].chain, alone[t].chain));
    EXPECT_TRUE(same(together[t].explanation, alone[t].explanation));
  }
}

}  // namespace
}  // namespace ruskod
