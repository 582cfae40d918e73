// Detection through UTF-8: held to its literal model, scoring by scoring, on every kind of
// garbling and every correct text; the kinds put back exactly, and the texts it must leave alone.
#include "detect/utf8_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/guard.h"
#include "detect/text_kind.h"
#include "reference/utf8_reference_search.h"
#include "support/utf8_kinds.h"

namespace ruskod {
namespace {

using test::Garbled;
using test::NamedText;
using test::Utf8Kind;

const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::string names_of(std::span<const StepId> steps) {
  std::string names;
  for (const StepId step : steps) names += (names.empty() ? "" : " ") + std::string(step_name(step));
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

// The kept chains of every class, one a line.
std::string classes_of(const Utf8SearchState& state) {
  std::string out = "untouched " + std::to_string(state.unchanged_score) + ", sample " +
                    std::to_string(state.sample_length) + "\n";
  for (std::size_t r = 0; r < state.best.size(); ++r)
    for (std::size_t u = 0; u < state.best[r].size(); ++u) {
      const ClassBest& best = state.best[r][u];
      if (best.found)
        out += std::to_string(r) + "+" + std::to_string(u) + ": " + names_of(best.chain.view()) + " " +
               std::to_string(best.value) + "\n";
    }
  return out;
}

// What a detection tells its observer, one scoring or sample a line.
struct Trace {
  std::string lines;

  static void sampled(void* context, std::size_t length) {
    static_cast<Trace*>(context)->lines += "sample " + std::to_string(length) + "\n";
  }
  static void scored(void* context, std::span<const StepId> path, const ScoreTotals& totals) {
    static_cast<Trace*>(context)->lines +=
        "trying " + names_of(path) + ": " + std::to_string(totals.frequency) + " " +
        std::to_string(totals.one_letter) + " " + std::to_string(totals.substrings) + "\n";
  }
  static void resampled(void* context, std::span<const StepId> path, std::size_t length) {
    static_cast<Trace*>(context)->lines += "again " + names_of(path) + ": " + std::to_string(length) + "\n";
  }
  Utf8DetectObserver observer() { return {sampled, scored, resampled, this}; }
};

// The whole of a detection: its outcome, and the chain kept for each class.
std::string detection_of(const Utf8Detection& detection) {
  return "verdict " + std::to_string(static_cast<int>(detection.verdict)) + ", chain " +
         names_of(detection.chain.view()) + (detection.leaves_utf8 ? " (UTF-8)" : "") +
         (detection.reads_as_cp866 ? ", reads" : "") + ", sample " + std::to_string(detection.sample_length) +
         ", scores " + std::to_string(detection.unchanged_score) + " " +
         std::to_string(detection.chain_score);
}

// Holds the fast search to the model on `text` at `depth`: the outcome, the kept chains (with and
// without a trace) and the trace itself.
void expect_as_modelled(const std::string& text, int depth) {
  const std::uint8_t* const bytes = bytes_of(text);
  Trace product_trace;
  Trace model_trace;
  const Utf8DetectObserver product_observer = product_trace.observer();
  const Utf8DetectObserver model_observer = model_trace.observer();
  EXPECT_EQ(detection_of(detect_chain_through_utf8(bytes, text.size(), depth, &product_observer)),
            detection_of(reference_detect_through_utf8(bytes, text.size(), depth, &model_observer)));
  EXPECT_EQ(product_trace.lines, model_trace.lines);
  const std::size_t length = length_before_nul(bytes, std::min(text.size(), CHUNK_SIZE));
  if (length == 0 || !survey_text(bytes, length).has_high) return;
  const bool utf8_input = is_utf8_text(bytes, length);
  Utf8DetectBuffers buffers;
  EXPECT_EQ(classes_of(search_through_utf8(bytes, length, utf8_input, depth, nullptr, buffers)),
            classes_of(reference_search_through_utf8(bytes, length, utf8_input, depth)));
}

TEST(Utf8Detect, EveryKindAsTheModelSays) {
  for (const Utf8Kind& kind : test::utf8_kinds())
    for (const NamedText& original : test::russian_originals()) {
      const std::optional<Garbled> garbled = kind.garble(original.text);
      if (!garbled) continue;
      // Depth 3 on the short texts alone, where the model's 1,452 chains from each state cost little.
      const int deepest = original.text.size() < 100 ? 3 : std::max(kind.depth, 2);
      for (int depth = 1; depth <= deepest; ++depth) {
        SCOPED_TRACE(kind.name + " / " + original.name + " / depth " + std::to_string(depth));
        expect_as_modelled(garbled->bytes, depth);
      }
    }
}

TEST(Utf8Detect, CorrectTextsAsTheModelSays) {
  for (const NamedText& text : test::correct_utf8_texts())
    for (int depth = 1; depth <= 3; ++depth) {
      SCOPED_TRACE(text.name + " / depth " + std::to_string(depth));
      expect_as_modelled(text.text, depth);
    }
}

// The kinds whose chains need more recodings than one are put back from the long texts only: on
// a line the charges of the recodings outweigh what they gain.
bool needs_long_text(const Utf8Kind& kind) { return kind.depth > 1; }

bool is_long(const NamedText& text) { return text.text.size() > 400; }

// The one case that does not come back: through the tables, each ё of the letter becomes a sign
// inside its word (ё of Windows-1251 taken for KOI8-R is a line of box drawing), and with five such
// words in 74 the result does not read as Russian.
bool comes_back(const Utf8Kind& kind, const NamedText& text) {
  return !(kind.name.starts_with("Windows-1251 taken for KOI8-R") && text.name == "letter");
}

TEST(Utf8Detect, EveryKindComesBackExactly) {
  for (const Utf8Kind& kind : test::utf8_kinds())
    for (const NamedText& original : test::russian_originals()) {
      if ((needs_long_text(kind) && !is_long(original)) || !comes_back(kind, original)) continue;
      const std::optional<Garbled> garbled = kind.garble(original.text);
      if (!garbled) continue;
      SCOPED_TRACE(kind.name + " / " + original.name);
      const Utf8Detection detection =
          detect_chain_through_utf8(bytes_of(garbled->bytes), garbled->bytes.size(), kind.depth);
      EXPECT_EQ(detection.verdict, Verdict::CHAIN_FOUND);
      EXPECT_EQ(names_of(detection.chain.view()), joined(kind.chain));
      EXPECT_EQ(test::restore_utf8(garbled->bytes, detection), garbled->original);
    }
}

TEST(Utf8Detect, CorrectUtf8IsLeftAlone) {
  for (const NamedText& text : test::correct_utf8_texts())
    for (int depth = 1; depth <= 3; ++depth) {
      SCOPED_TRACE(text.name + " / depth " + std::to_string(depth));
      const Utf8Detection detection = detect_chain_through_utf8(bytes_of(text.text), text.text.size(), depth);
      EXPECT_EQ(detection.verdict, Verdict::UTF8_TEXT);
      EXPECT_EQ(detection.chain.length, 0);
    }
}

// A deep search runs its parts on threads: the same detection and the same kept chains as on one.
TEST(Utf8Detect, TheSameOnThreads) {
  for (const char* kind_name :
       {"UTF-8 read as Windows-1251 twice", "UTF-8 converted from CP866 to KOI8-R by the table"}) {
    const auto kind = std::find_if(test::utf8_kinds().begin(), test::utf8_kinds().end(),
                                   [&](const Utf8Kind& k) { return k.name == kind_name; });
    ASSERT_NE(kind, test::utf8_kinds().end());
    const std::string text = kind->garble(test::russian_originals()[3].text)->bytes;
    SCOPED_TRACE(kind_name);
    Utf8DetectBuffers one;
    Utf8DetectBuffers four;
    four.threads.count = 4;
    four.threads.from_depth = 3;
    EXPECT_EQ(detection_of(detect_chain_through_utf8(bytes_of(text), text.size(), 5, nullptr, &one)),
              detection_of(detect_chain_through_utf8(bytes_of(text), text.size(), 5, nullptr, &four)));
    const bool utf8_input = is_utf8_text(bytes_of(text), text.size());
    EXPECT_EQ(classes_of(search_through_utf8(bytes_of(text), text.size(), utf8_input, 5, nullptr, one)),
              classes_of(search_through_utf8(bytes_of(text), text.size(), utf8_input, 5, nullptr, four)));
  }
}

}  // namespace
}  // namespace ruskod
