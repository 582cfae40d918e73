// Detection through UTF-8 (the command's -u): chains of the twelve recodings and the five UTF-8
// steps, for texts that went through UTF-8 in a wrong page on their way.
//
// The states of a chain are the first chunk as its steps leave it. A state is a UTF-8 state when
// it is UTF-8 text (is_utf8_text), else a single-byte state. A single-byte state takes the twelve
// recodings, in id order, none directly after its own inverse; a UTF-8 state takes the five UTF-8
// steps alone, utf8->alt, utf8->koi, utf8->win, utf8->iso, utf8->lat, in that order (a table is
// never applied to UTF-8 text), each only where every character has a byte in its page. The chains
// are visited in pre-order, each scored before its extensions; there are at most `max_depth`
// recodings in a chain and MAX_UTF8_STEPS UTF-8 steps on top, anywhere the states allow them.
//
// A single-byte state is scored as today, by the sample of its bytes read as CP866; a UTF-8 state
// by the sample of its text written in CP866, '?' for a character CP866 lacks (a text with no
// byte above ASCII then, by the empty sample). A chain's value is its score less LEVEL_PENALTY x
// (its steps + 1). For each class of chains, those of r recodings and u UTF-8 steps, the first
// visited chain of the highest value is kept; a chain that ends on L recodings after its last
// UTF-8 step (or from the input) is kept only when its value, counted from the state those
// recodings start from (its score less LEVEL_PENALTY x (L + 1)), lies more than STEP_MARGIN x L
// above that state's own score, as a search of the twelve recodings keeps its chains of each
// length; a chain that ends with a UTF-8 step, or in a UTF-8 state, is always kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "detect/detect.h"
#include "recode/utf8_steps.h"

namespace ruskod {

inline constexpr int MAX_STEPS = MAX_DEPTH_LIMIT + MAX_UTF8_STEPS;

// The choice charges a chain RECODING_CHARGE for each recoding and UTF8_STEP_CHARGE for each UTF-8
// step, which its mapping already holds strictly (no character may lack a byte). When the
// untouched text reads as Russian, a chain must beat it by more than READABLE_MARGIN after its
// charge, and, with no more good runs than it, by more than CAPITALS_GAIN.
inline constexpr Score RECODING_CHARGE = STEP_MARGIN;
inline constexpr Score UTF8_STEP_CHARGE = 50;
inline constexpr Score READABLE_MARGIN = 200;
inline constexpr Score CAPITALS_GAIN = 300;

// A chain of steps, its first `length` entries used.
struct StepChain {
  std::array<StepId, MAX_STEPS> steps{};
  int length = 0;

  std::span<const StepId> view() const { return {steps.data(), static_cast<std::size_t>(length)}; }
  int utf8_steps() const;
  int recodings() const { return length - utf8_steps(); }
  friend bool operator==(const StepChain& a, const StepChain& b) {
    return std::equal(a.view().begin(), a.view().end(), b.view().begin(), b.view().end());
  }
};

// The kept chain of one class, its value, and whether the state it ends in is a UTF-8 state.
struct ClassBest {
  StepChain chain;
  Score value = 0;
  bool found = false;
  bool leaves_utf8 = false;
};

// What a search through UTF-8 found: the untouched text's score and sample, and the kept chain of
// each class, [recodings][UTF-8 steps] ([0][0] stays empty).
struct Utf8SearchState {
  Score unchanged_score = 0;
  std::size_t sample_length = 0;
  std::array<std::array<ClassBest, MAX_UTF8_STEPS + 1>, MAX_DEPTH_LIMIT + 1> best{};
};

// Told what a detection through UTF-8 does, for a trace: the length of the untouched text's
// sample; every scoring in the order of the search, the untouched text first (an empty path),
// with the totals before the level penalty; and after each step that takes the sample again (a
// UTF-8 step, or recodings that turn the text into UTF-8), that sample's length. Without a trace,
// how far the search of the recodings from a single-byte input has come (see SearchObserver).
// Any may be left out.
struct Utf8DetectObserver {
  void (*sampled)(void* context, std::size_t sample_length) = nullptr;
  void (*scored)(void* context, std::span<const StepId> path, const ScoreTotals& totals) = nullptr;
  void (*resampled)(void* context, std::span<const StepId> path, std::size_t sample_length) = nullptr;
  void* context = nullptr;
  void (*progress)(void* context, std::uint64_t tried, std::uint64_t total) = nullptr;
};

// What detection through UTF-8 chose for one chunk.
struct Utf8Detection {
  Verdict verdict = Verdict::NO_RUSSIAN_TEXT;
  StepChain chain;                // empty unless verdict is CHAIN_FOUND
  bool leaves_utf8 = false;       // the chain leaves UTF-8 text, rather than bytes read as CP866
  std::size_t sample_length = 0;  // of the untouched text's sample; 0 when nothing was searched
  Score unchanged_score = 0;
  Score chain_score = 0;  // the value of the chain taken; unchanged_score for none
  // The untouched single-byte text reads as CP866 (the guard's is_readable); false for any other.
  bool reads_as_cp866 = false;
};

// True when a text so detected is written as UTF-8 (-u): a chain was taken, or none was and the
// single-byte text reads as CP866 (see written_as_utf8 of detect.h).
constexpr bool written_as_utf8(const Utf8Detection& detection) {
  return detection.verdict == Verdict::CHAIN_FOUND ||
         (detection.verdict == Verdict::NO_RECODING_NEEDED && detection.reads_as_cp866);
}

namespace utf8_search {
struct Frame;
}

// What detection through UTF-8 works in, kept from one file to the next by whoever detects many:
// for each state of the path being tried, its text, its rendering and a search's buffers, whose
// searches run on the threads that `threads` allows (a trace's always on the calling thread).
struct Utf8DetectBuffers {
  Utf8DetectBuffers();
  ~Utf8DetectBuffers();

  SearchThreads threads;  // on the calling thread alone unless set
  std::vector<std::unique_ptr<utf8_search::Frame>> frames;
};

// True when a UTF-8 text is worth searching through UTF-8: at least one in
// UTF8_LETTER_SHARE of the characters above ASCII among the `length` bytes at `text`
// (well-formed UTF-8, the last sequence possibly cut off) is a letter (is_letter).
inline constexpr std::size_t UTF8_LETTER_SHARE = 8;
bool has_letters_to_search(const std::uint8_t* text, std::size_t length);

// Searches the `length` bytes at `text` (no NUL among them, a high byte) through UTF-8 with up
// to `max_depth` recodings, from a UTF-8 state when `utf8_input`.
Utf8SearchState search_through_utf8(const std::uint8_t* text, std::size_t length, bool utf8_input,
                                    int max_depth, const Utf8DetectObserver* observer,
                                    Utf8DetectBuffers& buffers);

// Chooses the chain for the first chunk of a file, its first `length` bytes (at most CHUNK_SIZE of
// them are looked at), through UTF-8. Binary data, PDFs and Latin single-byte text get no chain,
// as without UTF-8 steps; a UTF-8 text is searched (from a UTF-8 step) only when it has letters
// to search; else the guard's choice, charged for the steps:
// - a chain is eligible when its value beats the untouched score, its text (read as CP866, or
//   written in CP866 when it is UTF-8) reads as Russian and is not Latin text;
// - it is charged RECODING_CHARGE a recoding and UTF8_STEP_CHARGE a UTF-8 step, and must still
//   beat the untouched score; when the untouched text itself reads, by more than
//   READABLE_MARGIN, and with more good runs and no more bad ones than it, or the same good runs,
//   no more bad ones and a gain of more than CAPITALS_GAIN;
// - the largest charged value wins, of equal ones the shorter chain, of equally long ones the
//   first visited.
// The search's kept chains go to `kept` when it is given (none of them for a text not searched).
Utf8Detection detect_chain_through_utf8(const std::uint8_t* chunk, std::size_t length, int max_depth,
                                        const Utf8DetectObserver* observer = nullptr,
                                        Utf8DetectBuffers* buffers = nullptr,
                                        Utf8SearchState* kept = nullptr);

}  // namespace ruskod
