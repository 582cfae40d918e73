// The walk: the exhaustive depth-first search over chains of recodings.
//
// A candidate's score depends only on which byte each distinct high byte of the sample becomes:
// bytes below 0x80 (spaces among them) never change. So the sample is condensed once
// (condense_text.h, straight from the text), and the walk keeps, for each length of the
// path, a level (groups.h): the groups of distinct high bytes that the path has sent to one
// byte, the byte each has become, an index of them and, for each table, a bound on the score of
// the step with it. Without a trace nearly every candidate is passed over on its bound; the
// others cost a few table lookups per group (candidate.h), and their totals are exactly those of
// the plain score of the recoded sample (score_totals in tests/reference/plain_score.cpp, the
// definition that score_data.h sets out). The levels that stand only for the last step of a chain are
// filled only when one of its candidates passes the bound found for it two steps on.
#include "detect/search/search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "detect/search/candidate.h"
#include "detect/search/condense_text.h"
#include "detect/search/groups.h"
#include "recode/recode.h"

// The page's WebAssembly has no threads: there the search runs on the calling thread alone, and
// nothing of the threads is compiled.
#if !defined(__EMSCRIPTEN__)
#define RUSKOD_SEARCH_THREADS 1
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace ruskod {
namespace {

using search::Level;

struct SharedSearch;

// One search's walk: what each candidate is scored from, and the levels of the path being tried.
struct Walk {
  const search::CondensedSample& condensed;
  const search::Scaling& scaling;
  SearchState& state;
  int max_depth;  // the longest chain tried
  const SearchObserver* observer;
  Level* levels;                    // [n]: where the path being tried stands after its first n steps
  bool traced;                      // the observer is told of every scoring
  std::uint64_t tried = 0;          // candidates so far
  std::uint64_t next_progress = 0;  // the count at which progress is told next; never met when 0
  std::uint64_t total = 0;          // candidates in all
  // When the walk is one subtree of a search on several threads: what the threads share, and how
  // many of `tried` it has been told of. `next_progress` is then when the walk next tells it.
  SharedSearch* shared = nullptr;
  std::uint64_t shared_tried = 0;
};

// Sets `state` up for a search: no path, no best chain of any length, `unchanged_score` the score
// to beat, and each length's floor STEP_MARGIN x L above it.
void start_search_state(SearchState& state, Score unchanged_score) {
  state.current[0] = END_OF_SEQUENCE;
  state.best[0] = END_OF_SEQUENCE;
  state.best[1] = END_OF_SEQUENCE;
  state.best_score = unchanged_score;
  state.unchanged_score = unchanged_score;
  for (int length = 0; length <= MAX_DEPTH_LIMIT; ++length) {
    state.best_of_length[length][0] = END_OF_SEQUENCE;
    state.best_of_length[length][1] = END_OF_SEQUENCE;
    state.score_of_length[length] = unchanged_score + STEP_MARGIN * length;
  }
}

// Records the path current[1..length] of `state`, of value `value` (its score less the level
// penalty), where it beats the best so far or the best of its length.
void record_candidate(SearchState& state, int length, Score value) {
  if (value > state.best_score) {
    state.best_score = value;
    for (int j = 0; j <= length; ++j) state.best[j] = state.current[j];
    state.best[length + 1] = END_OF_SEQUENCE;
  }
  if (value > state.score_of_length[length]) {
    state.score_of_length[length] = value;
    RecodeSequence& chain = state.best_of_length[length];
    for (int j = 0; j <= length; ++j) chain[j] = state.current[j];
    chain[length + 1] = END_OF_SEQUENCE;
  }
}

// What a candidate of `length` steps must beat, its penalty taken off, to count: the best so far
// or the best of its length, whichever is lower.
Score floor_of_length(const SearchState& state, int length) {
  return std::min(state.best_score, state.score_of_length[static_cast<std::size_t>(length)]);
}

// Whether the path current[1..length] of `state` comes before the chain `held` (closed by
// END_OF_SEQUENCE) in the order of the walk: a chain before its extensions, and chains that part
// in the order of the step where they do.
bool visited_before(const SearchState& state, int length, const RecodeSequence& held) {
  for (int j = 1; j <= length; ++j) {
    if (held[static_cast<std::size_t>(j)] == END_OF_SEQUENCE) return false;
    if (state.current[static_cast<std::size_t>(j)] != held[static_cast<std::size_t>(j)])
      return state.current[static_cast<std::size_t>(j)] < held[static_cast<std::size_t>(j)];
  }
  return true;
}

// record_candidate for a path tried out of the walk's order: a value equal to what is held wins
// too when the path comes before the chain that holds it, as the walk would have met it first.
void record_candidate_out_of_order(SearchState& state, int length, Score value) {
  const auto copy_path = [&](RecodeSequence& chain) {
    for (int j = 0; j <= length; ++j)
      chain[static_cast<std::size_t>(j)] = state.current[static_cast<std::size_t>(j)];
    chain[static_cast<std::size_t>(length) + 1] = END_OF_SEQUENCE;
  };
  if (value > state.best_score || (value == state.best_score && state.best[1] != END_OF_SEQUENCE &&
                                   visited_before(state, length, state.best))) {
    state.best_score = value;
    copy_path(state.best);
  }
  const auto at = static_cast<std::size_t>(length);
  RecodeSequence& chain = state.best_of_length[at];
  if (value > state.score_of_length[at] ||
      (value == state.score_of_length[at] && chain[1] != END_OF_SEQUENCE &&
       visited_before(state, length, chain))) {
    state.score_of_length[at] = value;
    copy_path(chain);
  }
}

// What a path of `length` steps tried out of the walk's order must score above to count: as
// floor_of_length, less one where a chain holds the value, which an earlier path may tie.
Score floor_out_of_order(const SearchState& state, int length) {
  const auto at = static_cast<std::size_t>(length);
  const Score best = state.best_score - (state.best[1] != END_OF_SEQUENCE ? 1 : 0);
  const Score of_length =
      state.score_of_length[at] - (state.best_of_length[at][1] != END_OF_SEQUENCE ? 1 : 0);
  return std::min(best, of_length);
}

void share_candidate(SharedSearch& shared, int length, Score value);
void tell_shared(Walk& walk);

// record_candidate in the walk's state, and what it found shared with the other threads.
void record(Walk& walk, int length, Score value) {
  record_candidate(walk.state, length, value);
  if (walk.shared != nullptr) share_candidate(*walk.shared, length, value);
}

// record_candidate_out_of_order in the walk's state, and what it found shared with the other threads.
void record_out_of_order(Walk& walk, int length, Score value) {
  record_candidate_out_of_order(walk.state, length, value);
  if (walk.shared != nullptr) share_candidate(*walk.shared, length, value);
}

// Tells the walk's observer how far it has come, and when it will be told again; a walk of one
// subtree tells the threads' shared count instead.
void tell_progress(Walk& walk) {
  if (walk.shared != nullptr) {
    tell_shared(walk);
    return;
  }
  walk.observer->progress(walk.observer->context, walk.tried, walk.total);
  walk.next_progress = walk.tried + PROGRESS_INTERVAL;
}

// Counts one candidate more, and tells the walk's observer when it is time.
void count_candidate(Walk& walk) {
  if (++walk.tried == walk.next_progress) tell_progress(walk);
}

// Counts `count` candidates more, fewer than PROGRESS_INTERVAL, and tells the walk's observer
// when the count passes the mark, of the mark itself, as counting them one by one would.
void count_candidates(Walk& walk, std::uint64_t count) {
  const std::uint64_t tried = walk.tried + count;
  if (walk.next_progress != 0 && tried >= walk.next_progress) {
    walk.tried = walk.next_progress;
    tell_progress(walk);
  }
  walk.tried = tried;
}

// The last table the walk tries after a step whose inverse is `undo`.
constexpr RecodeId last_step_after(RecodeId undo) {
  return undo == RECODE_COUNT - 1 ? RECODE_COUNT - 2 : RECODE_COUNT - 1;
}

// Tries, without a trace, the candidates that end a chain: the extensions of the path
// current[1..length - 1] of the walk's state by one step from a level whose bound of table r is
// bounds[r], of which `frequency_most` is the frequency bound, with `undo` the step not taken,
// `penalty` their level penalty, and `fill` to fill the level, if it is not yet filled, before one
// is scored. Nearly all are passed over on their bounds alone, held against what they must beat
// all at once, as a bit for each table: what a candidate must beat only rises, so no other can
// pass later.
// IN_ORDER when the candidates are tried in the order of the walk, else out of it (with
// record_out_of_order).
template <bool IN_ORDER, typename Fill>
void walk_last_step(Walk& walk, const std::array<Score, RECODE_COUNT>& bounds, Score frequency_most,
                    const Level& level, int length, RecodeId undo, Score penalty, Fill fill) {
  SearchState& state = walk.state;
  const auto floor_now = [&] {
    return (IN_ORDER ? floor_of_length(state, length) : floor_out_of_order(state, length)) + penalty;
  };
  Score floor = floor_now();
  unsigned passing = 0;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) passing |= static_cast<unsigned>(bounds[r] > floor) << r;
  const bool undoes = undo >= 0 && undo < RECODE_COUNT;  // none before the first step
  if (undoes) passing &= ~(1U << undo);
  count_candidates(walk, undoes ? RECODE_COUNT - 1 : RECODE_COUNT);
  for (; passing != 0; passing &= passing - 1) {
    const RecodeId r = std::countr_zero(passing);
    state.current[length] = r;
    fill();
    ScoreTotals totals;
    if (bounds[r] > floor &&
        search::score_exactly_above(walk.condensed, walk.scaling, level, r, floor,
                                    bounds[r] - frequency_most - level.one_letter[r], totals)) {
      if (IN_ORDER) {
        record(walk, length, totals.substrings - penalty);
      } else {
        record_out_of_order(walk, length, totals.substrings - penalty);
      }
      floor = floor_now();
    }
  }
  // The path ends where trying the candidates in turn would leave it.
  state.current[length] = last_step_after(undo);
}

// Tries, without a trace, every extension of the path current[1..length - 1] of the walk's state
// by one step from `parent`, and each of their extensions by one step more, which end a chain.
// The first steps are tried first, each with the bounds of the steps after it, which
// bound_next_steps finds from `parent`; then the steps after them, those after the first step
// whose best bound is highest first, as these most often hold the best chains, so that what a
// chain must beat soon rises and passes over the most. Out of the walk's order, a value that ties
// what is held wins when its chain comes first in that order (record_candidate_out_of_order), so
// the state ends as the walk in order would leave it. The level after a first step is filled only
// when one of the steps after it passes its bound, which few do.
void walk_last_two_steps(Walk& walk, const Level& parent, Level& child, int length, RecodeId undo) {
  SearchState& state = walk.state;
  const Score penalty = LEVEL_PENALTY * (length + 1);
  const Score last_penalty = LEVEL_PENALTY * (length + 2);
  std::array<std::array<Score, RECODE_COUNT>, RECODE_COUNT> bounds;      // [r][r2]
  std::array<std::array<Score, RECODE_COUNT>, RECODE_COUNT> one_letter;  // [r][r2]
  std::array<RecodeId, RECODE_COUNT> order;                              // the first steps, best bound first
  std::array<Score, RECODE_COUNT> most;                                  // [r]: the best bound after r
  int firsts = 0;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    if (r == undo) continue;
    state.current[length] = r;
    count_candidate(walk);
    ScoreTotals totals;
    if (search::score_above(walk.condensed, walk.scaling, parent, r,
                            floor_out_of_order(state, length) + penalty, totals))
      record_out_of_order(walk, length, totals.substrings - penalty);
    search::bound_next_steps(walk.condensed, parent, r, bounds[r], one_letter[r]);
    Score best = bounds[r][0];
    for (RecodeId r2 = 1; r2 < RECODE_COUNT; ++r2) best = std::max(best, bounds[r][r2]);
    // The inverse of r, never tried after it, has a bound of its one-letter term alone, far below.
    most[r] = best;
    int at = firsts++;
    for (; at > 0 && most[order[at - 1]] < best; --at) order[at] = order[at - 1];
    order[at] = r;
  }
  const Score frequency_most = search::two_step_frequency_bound(*parent.groups);
  for (int k = 0; k < firsts; ++k) {
    const RecodeId r = order[k];
    if (most[r] <= floor_out_of_order(state, length + 1) + last_penalty) {
      // What a chain must beat only rises, and the first steps after this one have lower bounds.
      for (; k < firsts; ++k) count_candidates(walk, RECODE_COUNT - 1);
      break;
    }
    state.current[length] = r;
    walk_last_step<false>(walk, bounds[r], frequency_most, child, length + 1, inverse_recoding(r),
                          last_penalty, [&] {
                            if (child.groups == nullptr)
                              search::step_last_level(walk.scaling, parent, r, one_letter[r], child);
                          });
    child.groups = nullptr;  // it stood for this path only
  }
  // The path ends where trying the candidates in turn would leave it.
  state.current[length] = last_step_after(undo);
  state.current[length + 1] = RECODE_COUNT - 1;
}

// Tries every extension of the path current[1..parent_length] of the walk's state.
void walk_from(Walk& walk, int parent_length) {
  const int length = parent_length + 1;
  if (length > walk.max_depth) return;
  SearchState& state = walk.state;
  const Level& parent = walk.levels[parent_length];
  Level& child = walk.levels[length];
  assert(parent.groups != nullptr);  // filled by the step that reached it
  const bool has_children = length < walk.max_depth;
  // Never undo the step just taken; before the first step the inverse of END_OF_SEQUENCE is no
  // recoding at all (table_index.h checks it), so nothing is skipped.
  const RecodeId undo = inverse_recoding(state.current[parent_length]);
  // Without a trace to print, a candidate is only asked whether it beats the best so far: the
  // first of equal scores stays, so it must score strictly more.
  const bool traced = walk.traced;
  const Score penalty = LEVEL_PENALTY * (length + 1);
  if (!traced && !has_children) {
    walk_last_step<true>(walk, parent.bound, search::frequency_bound(*parent.groups), parent, length, undo,
                         penalty, [] {});
    return;
  }
  if (!traced && length + 1 == walk.max_depth) {
    walk_last_two_steps(walk, parent, child, length, undo);
    return;
  }
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    if (r == undo) continue;
    state.current[length] = r;
    if (++walk.tried == walk.next_progress) tell_progress(walk);
    ScoreTotals totals;
    bool scored;
    if (traced) {
      totals = search::score_candidate(walk.condensed, walk.scaling, parent, r);
      walk.observer->scored(walk.observer->context, std::span<const RecodeId>(&state.current[1], length),
                            totals);
      scored = true;
    } else {
      // Only a candidate that beats the best so far, or the best of its length, is scored in full.
      const Score floor = floor_of_length(state, length);
      scored = search::score_above(walk.condensed, walk.scaling, parent, r, floor + penalty, totals);
    }
    if (scored) record(walk, length, totals.substrings - penalty);
    if (has_children) {
      search::step_level(walk.condensed, walk.scaling, parent, r, child);
      walk_from(walk, length);
      child.groups = nullptr;  // it stood for this path only
    }
  }
}

// A search on several threads. The chains of two steps or more fall into the subtrees of their
// first two steps, 132 of them, which the threads take in the order a single thread walks them;
// the chain of one step r1 goes with the first subtree that starts with r1, before it. Each
// subtree is walked into a state of its own, as the single thread would walk it, except that what
// its chains must beat is raised to what the other threads have found: a chain of value v found
// anywhere lets every thread pass over the chains that cannot reach v, for none of them can be the
// best, nor tie it (a tie goes to the first visited, which may lie in either subtree), and so for
// the best of each length. So the subtree that holds the first-visited best chain finds it, every
// subtree before it finds only lower values and every one after it none higher; merged in order,
// each replacing the best so far only when strictly higher, the subtrees' bests give the single
// thread's answer. The chains of up to two steps are scored first on the calling thread, so that
// every thread starts from their bests.
// How many candidates a walk of one subtree tries between two looks at what the threads share.
constexpr std::uint64_t SHARE_INTERVAL = 1 << 14;

struct SharedSearch {
  const search::CondensedSample& condensed;
  const search::Scaling& scaling;
  const Level& start;  // the untouched sample's level, read by every thread
  int max_depth;
  std::uint64_t total;  // candidates in all
  Score unchanged_score;
  SearchState* states;  // [t]: what subtree t found
  alignas(64) std::atomic<int> next_subtree{0};
  alignas(64) std::atomic<std::uint64_t> tried{0};  // candidates tried by all the threads together
  // What a candidate must score above to count: as the best overall, and as the best of each
  // length. The value of a chain found, less 1, or what start_search_state sets.
  alignas(64) std::atomic<Score> best_floor{0};
  std::array<std::atomic<Score>, MAX_DEPTH_LIMIT + 1> length_floor{};
  std::uint64_t next_mark = PROGRESS_INTERVAL;  // the next count the observer is told of (calling thread)
};

#ifdef RUSKOD_SEARCH_THREADS

constexpr int SUBTREE_COUNT = RECODE_COUNT * (RECODE_COUNT - 1);

// The first two steps of subtree t, in the order of the walk: the inverse of the first never
// follows it.
std::array<RecodeId, 2> subtree_steps(int t) {
  const RecodeId first = t / (RECODE_COUNT - 1);
  RecodeId second = t % (RECODE_COUNT - 1);
  if (second >= inverse_recoding(first)) ++second;
  return {first, second};
}

#endif

// Raises `floor` to `value` unless it is already as high.
void raise_floor(std::atomic<Score>& floor, Score value) {
  Score seen = floor.load(std::memory_order_relaxed);
  while (seen < value && !floor.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

// Shares a chain of `length` steps and value `value` that a thread has recorded.
void share_candidate(SharedSearch& shared, int length, Score value) {
  raise_floor(shared.best_floor, value - 1);
  raise_floor(shared.length_floor[static_cast<std::size_t>(length)], value - 1);
}

// Raises what the chains of `state` must beat to what the threads share; a best chain of its own
// that falls short of that is dropped, as it can be no best of the whole search.
void take_shared_floors(const SharedSearch& shared, SearchState& state) {
  const Score best = shared.best_floor.load(std::memory_order_relaxed);
  if (best > state.best_score) {
    state.best_score = best;
    state.best[1] = END_OF_SEQUENCE;
  }
  for (int length = 1; length <= shared.max_depth; ++length) {
    const auto at = static_cast<std::size_t>(length);
    const Score floor = shared.length_floor[at].load(std::memory_order_relaxed);
    if (floor > state.score_of_length[at]) {
      state.score_of_length[at] = floor;
      state.best_of_length[at][1] = END_OF_SEQUENCE;
    }
  }
}

// Tells the observer, on the calling thread, of each PROGRESS_INTERVAL that the threads' count
// has passed, as a single thread would have.
void tell_shared_progress(SharedSearch& shared, const SearchObserver& observer) {
  const std::uint64_t tried = shared.tried.load(std::memory_order_relaxed);
  for (; shared.next_mark <= tried; shared.next_mark += PROGRESS_INTERVAL)
    observer.progress(observer.context, shared.next_mark, shared.total);
}

// Adds what a walk of one subtree has tried to the threads' count, and takes up what they share;
// the walk on the calling thread tells the observer, when there is one.
void tell_shared(Walk& walk) {
  SharedSearch& shared = *walk.shared;
  shared.tried.fetch_add(walk.tried - walk.shared_tried, std::memory_order_relaxed);
  walk.shared_tried = walk.tried;
  take_shared_floors(shared, walk.state);
  if (walk.observer != nullptr && walk.observer->progress != nullptr)
    tell_shared_progress(shared, *walk.observer);
  walk.next_progress = walk.tried + SHARE_INTERVAL;
}

#ifdef RUSKOD_SEARCH_THREADS

// Tries, without a trace, the chain current[1..length - 1] of the walk's state extended by `r`,
// which steps from `parent`.
void try_step(Walk& walk, const Level& parent, int length, RecodeId r) {
  SearchState& state = walk.state;
  state.current[length] = r;
  count_candidate(walk);
  const Score penalty = LEVEL_PENALTY * (length + 1);
  ScoreTotals totals;
  if (search::score_above(walk.condensed, walk.scaling, parent, r, floor_of_length(state, length) + penalty,
                          totals))
    record(walk, length, totals.substrings - penalty);
}

// Walks subtree t into its own state, in `levels` (levels 1 to the deepest; level 0 is the
// shared start); `observer` only on the calling thread.
void walk_subtree(SharedSearch& shared, Level* levels, int t, const SearchObserver* observer) {
  // Walked in a state on this thread's own stack, which every candidate writes, and stored when
  // done: the states of subtrees side by side would share cache lines between the threads.
  SearchState state{};
  start_search_state(state, shared.unchanged_score);
  take_shared_floors(shared, state);
  Walk walk{shared.condensed, shared.scaling, state, shared.max_depth, observer, levels, false};
  walk.total = shared.total;
  walk.shared = &shared;
  walk.next_progress = SHARE_INTERVAL;
  const auto [first, second] = subtree_steps(t);
  if (t % (RECODE_COUNT - 1) == 0) try_step(walk, shared.start, 1, first);
  state.current[1] = first;
  search::step_level(walk.condensed, walk.scaling, shared.start, first, levels[1]);
  try_step(walk, levels[1], 2, second);
  search::step_level(walk.condensed, walk.scaling, levels[1], second, levels[2]);
  walk_from(walk, 2);
  levels[1].groups = nullptr;  // they stood for this subtree only
  levels[2].groups = nullptr;
  shared.tried.fetch_add(walk.tried - walk.shared_tried, std::memory_order_relaxed);
  shared.states[t] = state;
}

// Walks the subtrees that no thread has taken yet, one after another.
void walk_subtrees(SharedSearch& shared, Level* levels, const SearchObserver* observer) {
  for (int t = shared.next_subtree.fetch_add(1, std::memory_order_relaxed); t < SUBTREE_COUNT;
       t = shared.next_subtree.fetch_add(1, std::memory_order_relaxed))
    walk_subtree(shared, levels, t, observer);
}

// Takes what one subtree found into `into`, where it is strictly higher.
void merge_subtree(SearchState& into, const SearchState& part, int max_depth) {
  if (part.best[1] != END_OF_SEQUENCE && part.best_score > into.best_score) {
    into.best_score = part.best_score;
    for (std::size_t k = 1;; ++k) {
      into.best[k] = part.best[k];
      if (part.best[k] == END_OF_SEQUENCE) break;
    }
  }
  for (int length = 1; length <= max_depth; ++length) {
    const auto at = static_cast<std::size_t>(length);
    if (part.best_of_length[at][1] != END_OF_SEQUENCE &&
        part.score_of_length[at] > into.score_of_length[at]) {
      into.score_of_length[at] = part.score_of_length[at];
      into.best_of_length[at] = part.best_of_length[at];
    }
  }
}

#endif

}  // namespace

namespace search {

// What a search works in: the condensed sample, the scaling of its counts and the levels of the
// walk, one per length of the path. The levels live on the heap, so that the search needs little
// stack (a level is some 5 KB, and a search at the deepest holds eleven); their arrays are left
// unset, and each is written by the step that reaches it before it is read (see Level).
struct Workspace {
  CondensedSample condensed;
  Scaling scaling;
  std::unique_ptr<Level[]> levels;
  int level_count = 0;
  // For a search on several threads: the levels of each thread it starts, `thread_level_count`
  // each, and what each subtree found.
  std::vector<std::unique_ptr<Level[]>> thread_levels;
  int thread_level_count = 0;
  std::vector<SearchState> subtree_states;
};

}  // namespace search

SearchBuffers::SearchBuffers() = default;
SearchBuffers::SearchBuffers(SearchBuffers&&) noexcept = default;
SearchBuffers& SearchBuffers::operator=(SearchBuffers&&) noexcept = default;
SearchBuffers::~SearchBuffers() = default;

namespace {

// The workspace of `buffers`, made on first use.
search::Workspace& workspace_of(SearchBuffers& buffers) {
  // Default-initialised, not zeroed: every array of it is written before it is read (the grids of
  // word starts by WordTable::reset), and zeroing 100 KB would be most of a small file's detection.
  if (!buffers.workspace) buffers.workspace.reset(new search::Workspace);
  return *buffers.workspace;
}

#ifdef RUSKOD_SEARCH_THREADS

// Gives `work` the levels of up to `count` threads besides the calling one, `level_count` each,
// as far as memory allows, and returns for how many it has them.
int prepare_thread_levels(search::Workspace& work, int count, int level_count) {
  if (work.thread_level_count < level_count) {
    work.thread_levels.clear();
    work.thread_level_count = level_count;
  }
  try {
    while (static_cast<int>(work.thread_levels.size()) < count) {
      std::unique_ptr<Level[]> levels(new Level[static_cast<std::size_t>(level_count)]);
      work.thread_levels.push_back(std::move(levels));
    }
  } catch (const std::bad_alloc&) {
    // Fewer threads, then.
  }
  const int ready = std::min(count, static_cast<int>(work.thread_levels.size()));
  for (int n = 0; n < ready; ++n) {
    for (int k = 0; k < level_count; ++k) work.thread_levels[static_cast<std::size_t>(n)][k].groups = nullptr;
  }
  return ready;
}

// Sets the floors that `shared` starts from: none above the untouched sample's, raised to the
// bests of the chains of up to two steps, which a walk on the calling thread finds in a moment
// (most often the answer itself), so that every subtree starts from them.
void seed_shared_floors(search::Workspace& work, Score unchanged_score, SharedSearch& shared) {
  shared.best_floor.store(unchanged_score, std::memory_order_relaxed);
  for (int length = 0; length <= MAX_DEPTH_LIMIT; ++length) {
    shared.length_floor[static_cast<std::size_t>(length)].store(unchanged_score + STEP_MARGIN * length,
                                                                std::memory_order_relaxed);
  }
  SearchState seed;
  start_search_state(seed, unchanged_score);
  Walk seeding{work.condensed, work.scaling, seed, 2, nullptr, work.levels.get(), false};
  walk_from(seeding, 0);
  if (seed.best[1] != END_OF_SEQUENCE) raise_floor(shared.best_floor, seed.best_score - 1);
  for (int length = 1; length <= 2; ++length) {
    const auto at = static_cast<std::size_t>(length);
    if (seed.best_of_length[at][1] != END_OF_SEQUENCE)
      raise_floor(shared.length_floor[at], seed.score_of_length[at] - 1);
  }
}

// The threads a search starts besides the calling one, and how many of them are still walking.
struct Helpers {
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;  // under `mutex`
  std::vector<std::thread> threads;
};

// Starts up to `count` threads that walk subtrees of `shared`, each in its own levels of `work`,
// as many as the system and the memory give.
void start_helpers(search::Workspace& work, int count, SharedSearch& shared, Helpers& helpers) {
  try {
    helpers.threads.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      Level* const own = work.thread_levels[static_cast<std::size_t>(n)].get();
      {
        const std::lock_guard<std::mutex> lock(helpers.mutex);
        ++helpers.running;
      }
      try {
        helpers.threads.emplace_back([&shared, &helpers, own] {
          walk_subtrees(shared, own, nullptr);
          {
            const std::lock_guard<std::mutex> lock(helpers.mutex);
            --helpers.running;
          }
          helpers.finished.notify_one();
        });
      } catch (...) {
        const std::lock_guard<std::mutex> lock(helpers.mutex);
        --helpers.running;
        throw;
      }
    }
  } catch (const std::system_error&) {
    // The system gave no more threads: the ones started, and the calling one, do the work.
  } catch (const std::bad_alloc&) {
    // Nor the memory for another.
  }
}

// Waits on the calling thread until the helpers are done, telling the observer of the progress
// meanwhile, when there is one and `failure` holds nothing; then joins them. Should the observer
// throw, no subtree is taken any more and `failure` gets the exception.
void wait_for_helpers(SharedSearch& shared, const SearchObserver* observer, Helpers& helpers,
                      std::exception_ptr& failure) {
  const bool told = observer != nullptr && observer->progress != nullptr;
  {
    std::unique_lock<std::mutex> lock(helpers.mutex);
    while (helpers.running > 0) {
      if (!told || failure) {
        helpers.finished.wait(lock);
        continue;
      }
      helpers.finished.wait_for(lock, std::chrono::milliseconds(20));
      lock.unlock();
      try {
        tell_shared_progress(shared, *observer);
      } catch (...) {
        failure = std::current_exception();
        shared.next_subtree.store(SUBTREE_COUNT, std::memory_order_relaxed);
      }
      lock.lock();
    }
  }
  for (std::thread& thread : helpers.threads) thread.join();
}

// The search from `levels[0]` of the sample condensed into `work`, the untouched sample scoring
// `unchanged_score`, on up to `thread_count` threads, the calling one among them. The threads it
// starts are joined before it returns, whatever happens on the calling thread.
SearchState search_on_threads(search::Workspace& work, int thread_count, Score unchanged_score, int max_depth,
                              const SearchObserver* observer) {
  Level* const levels = work.levels.get();
  if (work.subtree_states.size() < SUBTREE_COUNT) work.subtree_states.resize(SUBTREE_COUNT);
  SharedSearch shared{work.condensed,
                      work.scaling,
                      levels[0],
                      max_depth,
                      candidates_up_to(max_depth),
                      unchanged_score,
                      work.subtree_states.data()};
  seed_shared_floors(work, unchanged_score, shared);
  Helpers helpers;
  start_helpers(work, prepare_thread_levels(work, thread_count - 1, max_depth + 1), shared, helpers);
  // The calling thread walks subtrees too, and then tells the progress until the others are done.
  // Should the observer throw, no subtree is taken any more, and the threads are joined first.
  std::exception_ptr failure;
  try {
    walk_subtrees(shared, levels, observer);
  } catch (...) {
    failure = std::current_exception();
    shared.next_subtree.store(SUBTREE_COUNT, std::memory_order_relaxed);
  }
  wait_for_helpers(shared, observer, helpers, failure);
  if (failure) std::rethrow_exception(failure);
  if (observer != nullptr && observer->progress != nullptr) tell_shared_progress(shared, *observer);
  assert(shared.tried.load() == shared.total);

  SearchState state;
  start_search_state(state, unchanged_score);
  for (int t = 0; t < SUBTREE_COUNT; ++t) merge_subtree(state, shared.states[t], max_depth);
  state.current = shared.states[SUBTREE_COUNT - 1].current;  // where the last subtree's walk left it
  return state;
}

// The processors this process may run on.
int processors_available() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

#endif

// The search of the sample condensed into `work`, on the threads that `threads` allows.
SearchState search_condensed(search::Workspace& work, const SearchThreads& threads, int max_depth,
                             const SearchObserver* observer) {
  assert(max_depth <= MAX_DEPTH_LIMIT);
  const int level_count = (max_depth > 0 ? max_depth : 0) + 1;
  if (work.level_count < level_count) {
    work.levels.reset(new Level[static_cast<std::size_t>(level_count)]);
    work.level_count = level_count;
  }
  Level* const levels = work.levels.get();
  for (int n = 0; n < level_count; ++n) levels[n].groups = nullptr;
  search::prepare_start(work.condensed, work.scaling, levels[0]);
  // The untouched sample, scored from the same condensed form, is the score to beat.
  const ScoreTotals baseline = search::score_unchanged(work.condensed, levels[0]);
  const bool traced = observer != nullptr && observer->scored != nullptr;
  if (traced) observer->scored(observer->context, {}, baseline);
#ifdef RUSKOD_SEARCH_THREADS
  // A trace is printed in the order of the walk, by the calling thread alone.
  if (!traced && max_depth >= std::max(3, threads.from_depth)) {
    const int thread_count = search_thread_count(threads);
    if (thread_count > 1)
      return search_on_threads(work, thread_count, baseline.substrings, max_depth, observer);
  }
#else
  static_cast<void>(threads);
#endif
  SearchState state;
  start_search_state(state, baseline.substrings);
  Walk walk{work.condensed, work.scaling, state, max_depth, observer, levels, traced, 0, 0, 0};
  walk.total = candidates_up_to(max_depth);
  // Without an observer of progress, the count never meets the mark.
  const bool told = observer != nullptr && observer->progress != nullptr;
  walk.next_progress = told ? PROGRESS_INTERVAL : 0;
  walk_from(walk, 0);
  return state;
}

}  // namespace

std::size_t condense_sample(SearchBuffers& buffers, const std::uint8_t* text, std::size_t length) {
  return search::condense_text(text, length, workspace_of(buffers).condensed);
}

SearchState search_recodings(SearchBuffers& buffers, int max_depth, const SearchObserver* observer) {
  return search_condensed(workspace_of(buffers), buffers.threads, max_depth, observer);
}

int search_thread_count(const SearchThreads& threads) {
#ifdef RUSKOD_SEARCH_THREADS
  const int count = threads.count == 0 ? processors_available() : threads.count;
  return std::clamp(count, 1, SUBTREE_COUNT);
#else
  static_cast<void>(threads);
  return 1;
#endif
}

}  // namespace ruskod
