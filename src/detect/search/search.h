// The search for the chain of recodings that makes a sample read best.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "detect/search/score_data.h"
#include "recode/recode.h"

namespace ruskod {

// The longest chain tried unless asked otherwise, and the longest allowed.
inline constexpr int DEFAULT_DEPTH = 2;
inline constexpr int MAX_DEPTH_LIMIT = 10;

// A chain of recodings is penalised by LEVEL_PENALTY x (its length + 1).
inline constexpr Score LEVEL_PENALTY = 20;

// A chain of L steps is worth taking over the untouched sample only when its value (its score less
// the level penalty) lies more than STEP_MARGIN x L above the untouched sample's score: each step
// must earn its place clearly, or a long chain that merges stray high bytes into letters wins by a
// few points over the plain answer.
inline constexpr Score STEP_MARGIN = 200;

// Recoding ids closed by END_OF_SEQUENCE; entry 0 is always END_OF_SEQUENCE.
using RecodeSequence = std::array<RecodeId, MAX_DEPTH_LIMIT + 2>;

// Where one search stands: the path being tried (current[1..level], entry 0
// END_OF_SEQUENCE), the best chain so far (best[1..], closed by
// END_OF_SEQUENCE; best[1] == END_OF_SEQUENCE when nothing beat the score to
// beat) and the score it has to beat. Beside it, for each length L of chain, the
// first-visited chain of exactly L steps with the highest value, among those whose
// value exceeds the untouched sample's score by more than STEP_MARGIN x L
// (best_of_length[L][1] == END_OF_SEQUENCE when there is none), and that value.
struct SearchState {
  std::array<RecodeId, MAX_DEPTH_LIMIT + 1> current{};
  RecodeSequence best{};
  Score best_score = 0;
  Score unchanged_score = 0;  // the untouched sample's
  std::array<RecodeSequence, MAX_DEPTH_LIMIT + 1> best_of_length{};
  std::array<Score, MAX_DEPTH_LIMIT + 1> score_of_length{};
};

// Told of what a search does. `scored`, for a trace, of every scoring: first
// the untouched sample (an empty path), then each candidate chain in the
// order tried, with the totals before the level penalty. `progress`, for a
// long search, every PROGRESS_INTERVAL candidates: how many have been tried
// and how many there are in all; it does not keep a search from passing over
// the candidates that cannot win, as a trace does. A plain record, so that a
// search without an observer pays one test of a null pointer per candidate.
struct SearchObserver {
  void (*scored)(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) = nullptr;
  void* context = nullptr;
  void (*progress)(void* context, std::uint64_t tried, std::uint64_t total) = nullptr;
};

// How many candidates a search tries between two calls of `progress`.
inline constexpr std::uint64_t PROGRESS_INTERVAL = 1 << 16;

// The number of chains a search of `max_depth` tries: 12 x 11^(k-1) of each length k up to it.
constexpr std::uint64_t candidates_up_to(int max_depth) {
  std::uint64_t total = 0;
  std::uint64_t of_length = RECODE_COUNT;
  for (int k = 1; k <= max_depth; ++k, of_length *= RECODE_COUNT - 1) total += of_length;
  return total;
}

namespace search {
struct Workspace;
}

// The shallowest search that runs on more than one thread. Starting them costs some 0.3 ms for
// 15 of them: more than a search of depth 4 takes on one (about 0.3 ms on a full sample), much
// less than one of depth 5 (3 ms, 0.6 ms on 15 threads); bench/search_threads.cpp measures it.
inline constexpr int THREADED_FROM_DEPTH = 5;

// How many threads one search may run on. The first two steps of the chains split the walk into
// 132 subtrees, which the threads take in turn; what each thread finds best it shares, so that
// the others pass over what cannot beat it, and the subtrees' bests are merged in the order a
// single thread walks them: the answer is the same on any number of threads. A search with a
// trace to print runs on the calling thread alone, and so does one shallower than `from_depth`.
struct SearchThreads {
  int count = 1;                         // the calling thread included; 0 for one per processor available
  int from_depth = THREADED_FROM_DEPTH;  // the shallowest search that starts threads (3 at least)
};

// The threads that `threads` asks for on this machine: its count, or with 0 the processors that
// the process may run on; 1 where the build has no threads.
int search_thread_count(const SearchThreads& threads);

// The buffers a search works in, kept from one search to the next by whoever runs many, so that
// a run of small files neither allocates nor clears much for each. Made empty; the first search
// fills it. One search at a time: a record is never shared between threads (the threads that one
// search starts each work in a part of it of their own, and are joined before it returns).
struct SearchBuffers {
  SearchBuffers();
  SearchBuffers(SearchBuffers&&) noexcept;
  SearchBuffers& operator=(SearchBuffers&&) noexcept;
  ~SearchBuffers();

  SearchThreads threads;  // on the calling thread alone unless set
  std::unique_ptr<search::Workspace> workspace;
};

// Condenses into `buffers`, for search_recodings, the sample that extract_sample would extract
// from the first `length` bytes of `text`, which hold no NUL and are at most SAMPLE_LIMIT, without
// extracting it; returns the sample's length (both spaces included), 0 when there is no high byte.
// A sample's own bytes between its two spaces are such a text: its sample is itself.
std::size_t condense_sample(SearchBuffers& buffers, const std::uint8_t* text, std::size_t length);

// Tries every chain of up to `max_depth` recodings (1..MAX_DEPTH_LIMIT) of the sample that
// condense_sample last condensed into `buffers`, in which no recoding directly follows its
// inverse, and returns the state holding the best; the score to beat is the untouched sample's.
// Runs on the threads that `buffers.threads` allows (see SearchThreads), the observer always told
// on the calling thread: of every scoring in order, or of the progress at each PROGRESS_INTERVAL
// of the chains tried by all the threads together, the same counts as on one thread.
SearchState search_recodings(SearchBuffers& buffers, int max_depth, const SearchObserver* observer = nullptr);

}  // namespace ruskod
