// The walk: the exhaustive depth-first search over chains of recodings.
//
// A candidate's score depends only on which byte each distinct high byte of the sample becomes:
// bytes below 0x80 (spaces among them) never change. So the sample is condensed once
// (condense_text.h, straight from the text), and the walk keeps, for each length of the
// path, a level (groups.h): the groups of distinct high bytes that the path has sent to one
// byte, the byte each has become, an index of them and, for each table, a bound on the score of
// the step with it. Without a trace nearly every candidate is passed over on its bound; the
// others cost a few table lookups per group (candidate.h), and their totals are exactly those of
// score_totals on the recoded sample. The levels that stand only for the last step of a chain are
// filled only when one of its candidates passes the bound found for it two steps on.
#include "detect/search/search.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <memory>

#include "detect/search/candidate.h"
#include "detect/search/condense_text.h"
#include "detect/search/groups.h"
#include "recode/recode.h"

namespace ruskod {
namespace {

using search::Level;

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

// Tells the walk's observer how far it has come, and when it will be told again.
void tell_progress(Walk& walk) {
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

// Tries, without a trace, the candidates that end a chain: the extensions of the path
// current[1..length - 1] of the walk's state by one step from a level whose bound of table r is
// bounds[r], with `undo` the step not taken, `penalty` their level penalty, and `fill` to fill
// the level, if it is not yet filled, before one is scored. Nearly all are passed over on their
// bounds alone, held against what they must beat all at once, as a bit for each table: what a
// candidate must beat only rises, so no other can pass later.
template <typename Fill>
void walk_last_step(Walk& walk, const std::array<Score, RECODE_COUNT>& bounds, const Level& level, int length,
                    RecodeId undo, Score penalty, Fill fill) {
  SearchState& state = walk.state;
  Score floor = floor_of_length(state, length) + penalty;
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
    if (search::score_above(walk.condensed, walk.scaling, level, r, floor, totals)) {
      record_candidate(state, length, totals.substrings - penalty);
      floor = floor_of_length(state, length) + penalty;
    }
  }
  // The path ends where trying the candidates in turn would leave it.
  state.current[length] = undo == RECODE_COUNT - 1 ? RECODE_COUNT - 2 : RECODE_COUNT - 1;
}

// Tries, without a trace, every extension of the path current[1..length - 1] of the walk's state
// by one step from `parent`, and each of their extensions by one step more, which end a chain.
// The level after each first step is filled only when one of the last steps passes the bound
// that bound_next_steps finds for it from `parent`, which nearly none does.
void walk_last_two_steps(Walk& walk, const Level& parent, Level& child, int length, RecodeId undo) {
  SearchState& state = walk.state;
  const Score penalty = LEVEL_PENALTY * (length + 1);
  const Score last_penalty = LEVEL_PENALTY * (length + 2);
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    if (r == undo) continue;
    state.current[length] = r;
    count_candidate(walk);
    ScoreTotals totals;
    const Score floor = floor_of_length(state, length) + penalty;
    if (search::score_above(walk.condensed, walk.scaling, parent, r, floor, totals))
      record_candidate(state, length, totals.substrings - penalty);
    std::array<Score, RECODE_COUNT> bounds;
    search::bound_next_steps(walk.condensed, parent, r, bounds);
    walk_last_step(walk, bounds, child, length + 1, inverse_recoding(r), last_penalty, [&] {
      if (child.groups == nullptr) search::step_level(walk.condensed, walk.scaling, parent, r, child);
    });
    child.groups = nullptr;  // it stood for this path only
  }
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
    walk_last_step(walk, parent.bound, parent, length, undo, penalty, [] {});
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
    if (scored) record_candidate(state, length, totals.substrings - penalty);
    if (has_children) {
      search::step_level(walk.condensed, walk.scaling, parent, r, child);
      walk_from(walk, length);
      child.groups = nullptr;  // it stood for this path only
    }
  }
}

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

// The search of the sample condensed into `work`.
SearchState search_condensed(search::Workspace& work, int max_depth, const SearchObserver* observer) {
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
  return search_condensed(workspace_of(buffers), max_depth, observer);
}

}  // namespace ruskod
