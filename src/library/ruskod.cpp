// The public library: the command's detection and recoding behind include/ruskod/ruskod.h.
#include "ruskod/ruskod.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "detect/detect.h"
#include "detect/utf8_detect.h"
#include "recode/recode.h"
#include "recode/utf8_chain.h"
#include "recode/utf8_steps.h"
#include "recode/utf8_table.h"

namespace ruskod {
namespace {

// The C header states its limits as numbers of its own, so these checks stop the build when one of
// them drifts from the constant the library works with.
static_assert(RUSKOD_DEFAULT_DEPTH == DEFAULT_DEPTH);
static_assert(RUSKOD_MAX_DEPTH == MAX_DEPTH_LIMIT);
// Ten names of eight characters, nine spaces between them and the NUL.
static_assert(RUSKOD_CHAIN_NAMES_SIZE == MAX_DEPTH_LIMIT * 9);
// ruskod_compose_table and ruskod_convert_buffer move tables across the interface with memcpy of
// sizeof table->bytes, so the public array must match the library's table in size.
static_assert(sizeof(RuskodTable::bytes) == sizeof(RecodeTable));
static_assert(RUSKOD_DETECT_LIMIT == CHUNK_SIZE);
// The records belong to version 1 of the interface, so their layout (here for
// a 4-byte int) must stay as it is.
static_assert(offsetof(RuskodChain, steps) == 4 && offsetof(RuskodChain, names) == 44 &&
              sizeof(RuskodChain) == 136);
static_assert(sizeof(RuskodTable) == 128);
// A RuskodChain is 4 bytes of length, 40 of steps and 90 of names, 134 in all, padded to 136 for
// its int alignment. The score therefore starts at 136 and a candidate takes 140 bytes.
static_assert(offsetof(RuskodCandidate, score) == 136 && sizeof(RuskodCandidate) == 140);
// Seven 4-byte fields come before the candidates, hence 28. With eight candidates of 140 bytes the
// record is 1148 bytes long.
static_assert(offsetof(RuskodExplanation, candidates) == 28 &&
              sizeof(RuskodExplanation) == 28 + RUSKOD_EXPLAINED_CANDIDATES * sizeof(RuskodCandidate));
// The number of candidates is part of the record's size, so raising it would change the layout
// that callers were compiled against.
static_assert(RUSKOD_EXPLAINED_CANDIDATES == 8);
static_assert(RUSKOD_VERSION_MAJOR > 1 || RUSKOD_VERSION_MINOR >= 1, "ruskod_detect_explained came with 1.1");
static_assert(RUSKOD_VERSION_MAJOR > 1 || RUSKOD_VERSION_MINOR >= 2, "the UTF-8 writing came with 1.2");
static_assert(RUSKOD_UTF8_MAX_BYTES == MAX_PAGE_UTF8);

static_assert(RUSKOD_STEP_COUNT == STEP_COUNT && RUSKOD_MAX_UTF8_STEPS == MAX_UTF8_STEPS &&
              RUSKOD_MAX_STEPS == MAX_STEPS && MAX_STEPS == MAX_CHAIN_STEPS);
// Three names of nine characters and ten of eight, twelve spaces between them and the NUL.
static_assert(RUSKOD_STEP_NAMES_SIZE == MAX_UTF8_STEPS * 9 + MAX_DEPTH_LIMIT * 8 + MAX_STEPS - 1 + 1);
// Thirteen steps of 4 bytes after the length end at 56, two flags end at 64, and 120 bytes of
// names end at 184, so this record needs no padding.
static_assert(offsetof(RuskodSteps, steps) == 4 && offsetof(RuskodSteps, leaves_utf8) == 56 &&
              offsetof(RuskodSteps, written) == 60 && offsetof(RuskodSteps, names) == 64 &&
              sizeof(RuskodSteps) == 184);
static_assert(sizeof(RuskodUtf8Writer) == 2048);
// Six 4-byte fields come before the candidates here, one fewer than in RuskodExplanation, which
// also has `ranked`. The whole is 24 + 8 * 188 = 1528 bytes.
static_assert(offsetof(RuskodStepsCandidate, score) == 184 && sizeof(RuskodStepsCandidate) == 188 &&
              offsetof(RuskodUtf8Explanation, candidates) == 24 &&
              sizeof(RuskodUtf8Explanation) ==
                  24 + RUSKOD_EXPLAINED_CANDIDATES * sizeof(RuskodStepsCandidate));
// A caller sizes its buffer by the macro, while ruskod_utf8_writer_write checks it by the
// function, so the two have to agree.
static_assert(RUSKOD_UTF8_WRITER_ROOM(0) == utf8_chain_room(0) &&
              RUSKOD_UTF8_WRITER_ROOM(1) == utf8_chain_room(1));

// The deepest search that ruskod_detect_explained scores in full. A full scoring of every chain
// takes about twice the time of the search that passes over the chains that cannot win: at
// depth 6 some 0.4 s on a long text, at depth 7 some 5 s, at depth 8 a minute.
constexpr int RANKED_DEPTH = 6;

// The threads one search may run on, as ruskod_set_search_threads last set it (SearchThreads):
// 0, one per processor, unless told otherwise. Read once by each call.
std::atomic<int> search_threads{0};

// Buffers for one call's detection, whose search runs on the threads that are set.
DetectBuffers call_buffers() {
  DetectBuffers buffers;
  // The count is copied into this call's own buffers, so a later ruskod_set_search_threads leaves
  // a running search as it is. Relaxed order is enough because the number guards no other data.
  buffers.search.threads.count = search_threads.load(std::memory_order_relaxed);
  return buffers;
}

// Runs `body` and turns whatever it throws into a result, so that no
// exception reaches a C caller.
template <typename Body>
RuskodResult guarded(Body body) noexcept {
  // A result that `body` returns passes through unchanged. What it had written to the caller's
  // records before it threw stays there, which is why the detection functions clear their records
  // after a negative result.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return RUSKOD_OUT_OF_MEMORY;
  } catch (...) {
    return RUSKOD_INTERNAL_ERROR;
  }
}

// Zeroing the whole record leaves none of the caller's old bytes in it, and gives append_step the
// empty string it needs to start from.
void clear_chain(RuskodChain& chain) {
  chain.length = 0;
  std::fill(std::begin(chain.steps), std::end(chain.steps), 0);
  std::fill(std::begin(chain.names), std::end(chain.names), '\0');
}

// Adds one step to both the ids and the names. The record must have been cleared first and hold
// fewer than RUSKOD_MAX_DEPTH steps, since no bound is checked here.
void append_step(RuskodChain& chain, RecodeId id) {
  std::string_view name = recode_name(id);
  // The end is found from the NUL of the names so far. After one name of eight characters it is
  // offset 8: the space goes there, the second name takes 9 to 16 and the new NUL 17.
  char* end = chain.names + std::strlen(chain.names);
  if (chain.length > 0) *end++ = ' ';
  std::memcpy(end, name.data(), name.size());
  end[name.size()] = '\0';
  chain.steps[chain.length++] = id;
}

// A chain of a length the record holds; its steps are checked as they are composed.
bool valid_chain(const RuskodChain& chain) { return chain.length >= 0 && chain.length <= RUSKOD_MAX_DEPTH; }

// A chain of a length the record holds whose every step is a recoding, for the calls that read
// its steps other than by composing them.
bool valid_steps(const RuskodChain& chain) {
  // The length is tested first, so the scan of the steps never starts with a negative length or
  // one that runs past the array.
  return valid_chain(chain) && std::all_of(chain.steps, chain.steps + chain.length,
                                           [](int id) { return id >= 0 && id < ruskod::RECODE_COUNT; });
}

// The result's value as the int it is: a C caller may pass any int, which read as an enumeration
// outside its values would be undefined in C++.
int value_of(RuskodResult result) {
  static_assert(sizeof(RuskodResult) == sizeof(int));
  int value;
  // Copying the bytes reads the number without ever treating it as an enumerator, and needs both
  // types to be of one size.
  std::memcpy(&value, &result, sizeof value);
  return value;
}

RuskodResult result_of(const Detection& detection) {
  // A verdict without a case of its own would leave the switch and be reported as
  // RUSKOD_CHAIN_FOUND, so a new one needs a case here and in the overload that takes a Verdict.
  switch (detection.verdict) {
    case Verdict::NO_RUSSIAN_TEXT:
      return RUSKOD_NO_RUSSIAN_TEXT;
    case Verdict::BINARY_DATA:
      return RUSKOD_BINARY_DATA;
    case Verdict::UTF8_TEXT:
      return RUSKOD_UTF8_TEXT;
    case Verdict::NO_RECODING_NEEDED:
      return RUSKOD_NO_RECODING_NEEDED;
    case Verdict::CHAIN_FOUND:
      break;
  }
  return RUSKOD_CHAIN_FOUND;
}

// Appends to `chain`, which the caller must have cleared. `utf8` stays null for
// ruskod_detect_chain, whose callers have no place for that answer.
RuskodResult find_chain(const unsigned char* data, std::size_t length, int depth, RuskodChain& chain,
                        int* utf8 = nullptr) {
  DetectBuffers buffers = call_buffers();
  const Detection detection = ruskod::detect_chain(data, length, depth, nullptr, &buffers);
  for (const RecodeId id : chain_steps(detection)) append_step(chain, id);
  if (utf8 != nullptr) *utf8 = written_as_utf8(detection) ? 1 : 0;
  return result_of(detection);
}

// The steps must have passed valid_steps, because they go straight into the building of the table.
// `needed` must come in as 0, the answer left standing for empty input.
RuskodResult convert_utf8(const RuskodChain& chain, const unsigned char* data, std::size_t length,
                          unsigned char* out, std::size_t out_size, std::size_t& needed) {
  Utf8Table table;
  build_utf8_table(std::span<const RecodeId>(chain.steps, static_cast<std::size_t>(chain.length)), table);
  // Room for the most a byte can take needs no count first.
  const bool surely_fits = out_size / MAX_PAGE_UTF8 >= length;
  // The test divides out_size because length * MAX_PAGE_UTF8 could overflow. With M for that
  // maximum, a buffer of 4M bytes surely takes 4 input bytes; one of 4M - 1 gives the quotient 3,
  // so the exact length is counted first.
  if (!surely_fits) {
    needed = utf8_length(table, data, length);
    // `needed` is already set here, so a caller can pass a null `out` with out_size 0 to learn the
    // size, then call again with a buffer of that size.
    if (out_size < needed) return RUSKOD_OUTPUT_TOO_SMALL;
  }
  if (length > 0) needed = write_utf8(table, data, length, out, out_size);
  return RUSKOD_OK;
}

void clear_steps(RuskodSteps& steps) {
  steps.length = 0;
  std::fill(std::begin(steps.steps), std::end(steps.steps), 0);
  steps.leaves_utf8 = 0;
  steps.written = 0;
  std::fill(std::begin(steps.names), std::end(steps.names), '\0');
}

// Sets `steps` to `chain`, which leaves UTF-8 text when `leaves_utf8` and is written by -u when `written`.
void set_steps(RuskodSteps& steps, const StepChain& chain, bool leaves_utf8, bool written) {
  // The names are written through a running end pointer, so the record is cleared first and the
  // NUL goes in once, after the last name. An empty chain leaves an empty string.
  clear_steps(steps);
  char* end = steps.names;
  for (const StepId id : chain.view()) {
    const std::string_view name = step_name(id);
    if (steps.length > 0) *end++ = ' ';
    end = std::copy(name.begin(), name.end(), end);
    steps.steps[steps.length++] = id;
  }
  *end = '\0';
  steps.leaves_utf8 = leaves_utf8 ? 1 : 0;
  steps.written = written ? 1 : 0;
}

// The same mapping for find_steps, whose detection is of another type than Detection.
RuskodResult result_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::NO_RUSSIAN_TEXT:
      return RUSKOD_NO_RUSSIAN_TEXT;
    case Verdict::BINARY_DATA:
      return RUSKOD_BINARY_DATA;
    case Verdict::UTF8_TEXT:
      return RUSKOD_UTF8_TEXT;
    case Verdict::NO_RECODING_NEEDED:
      return RUSKOD_NO_RECODING_NEEDED;
    case Verdict::CHAIN_FOUND:
      break;
  }
  return RUSKOD_CHAIN_FOUND;
}

void clear_utf8_explanation(RuskodUtf8Explanation& explanation) {
  explanation.searched = 0;
  explanation.sample_length = 0;
  explanation.untouched_score = 0;
  explanation.chosen_score = 0;
  // 0 would name the first candidate, so -1 stands for no candidate chosen.
  explanation.chosen = -1;
  explanation.count = 0;
  for (RuskodStepsCandidate& candidate : explanation.candidates) {
    clear_steps(candidate.steps);
    candidate.score = 0;
  }
}

// A caller's RuskodProgress and its context, told as the search tells its own progress.
struct CallerProgress {
  RuskodProgress progress;
  void* context;

  static void tell(void* self, std::uint64_t tried, std::uint64_t total) {
    // `self` is the CallerProgress that find_steps keeps on its stack for the length of the
    // search. The callback is not tested for null because the observer is handed over only when
    // there is one.
    const auto& caller = *static_cast<const CallerProgress*>(self);
    caller.progress(caller.context, tried, total);
  }
};

// The detection through UTF-8 of `data` into `steps`, and, unless null, why into `explanation`.
RuskodResult find_steps(const unsigned char* data, std::size_t length, int depth, RuskodSteps& steps,
                        RuskodUtf8Explanation* explanation, RuskodProgress progress, void* context) {
  // These are the buffers of the search through UTF-8, a type that call_buffers does not make, so
  // the thread count is loaded here in the same way.
  Utf8DetectBuffers buffers;
  buffers.threads.count = search_threads.load(std::memory_order_relaxed);
  CallerProgress caller{progress, context};
  Utf8DetectObserver observer;
  observer.progress = CallerProgress::tell;
  observer.context = &caller;
  // Filled only when an explanation is wanted. The pointers gathered in `classes` point into it,
  // so it has to outlive the sorting and copying below.
  Utf8SearchState kept;
  const Utf8Detection detection =
      detect_chain_through_utf8(data, length, depth, progress != nullptr ? &observer : nullptr, &buffers,
                                explanation != nullptr ? &kept : nullptr);
  set_steps(steps, detection.chain, detection.leaves_utf8, written_as_utf8(detection));
  // A sample length of 0 means that nothing was searched, and the explanation then stays as its
  // caller cleared it.
  if (explanation != nullptr && detection.sample_length > 0) {
    explanation->searched = 1;
    explanation->sample_length = static_cast<int>(detection.sample_length);
    explanation->untouched_score = detection.unchanged_score;
    explanation->chosen_score = detection.chain_score;
    std::vector<const ClassBest*> classes;
    for (const auto& row : kept.best)
      for (const ClassBest& best : row)
        if (best.found) classes.push_back(&best);
    // Higher values come first, then shorter chains, then the lower step ids. Since std::sort may
    // reorder equals, the last two rules settle ties: values 50, 50 and 40 with lengths 3, 2 and 1
    // come out as 50 with 2 steps, 50 with 3, then 40.
    std::sort(classes.begin(), classes.end(), [](const ClassBest* a, const ClassBest* b) {
      if (a->value != b->value) return a->value > b->value;
      if (a->chain.length != b->chain.length) return a->chain.length < b->chain.length;
      const auto x = a->chain.view();
      const auto y = b->chain.view();
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
    for (const ClassBest* best : classes) {
      // Classes past the eighth are dropped. Should the chosen chain be among them, `chosen` stays
      // -1 while chosen_score still holds its score.
      if (explanation->count == RUSKOD_EXPLAINED_CANDIDATES) break;
      RuskodStepsCandidate& candidate = explanation->candidates[explanation->count];
      set_steps(candidate.steps, best->chain, best->leaves_utf8, true);
      candidate.score = best->value;
      // A chain equal to the detection's counts as chosen only under CHAIN_FOUND; with the other
      // verdicts no candidate is marked.
      if (detection.verdict == Verdict::CHAIN_FOUND && best->chain == detection.chain)
        explanation->chosen = explanation->count;
      ++explanation->count;
    }
  }
  return result_of(detection.verdict);
}

// What a RuskodUtf8Writer holds: the plan of its chain and what passes from block to block;
// `started` is WRITER_STARTED from a start until a fault.
struct WriterState {
  std::uint64_t started;
  Utf8ChainPlan plan;
  Utf8ChainCarry carry;
};
// A writer filled with zeros does not hold this value, so ruskod_utf8_writer_write can tell one
// whose start failed from one in use.
constexpr std::uint64_t WRITER_STARTED = 0x7275736B6F647538;  // "ruskodu8"
// The state goes into and out of the caller's opaque bytes by memcpy, which is defined only for a
// trivially copyable type and needs the state to fit.
static_assert(std::is_trivially_copyable_v<WriterState> && sizeof(WriterState) <= sizeof(RuskodUtf8Writer) &&
              alignof(WriterState) <= alignof(RuskodUtf8Writer));

bool valid_steps(const RuskodSteps& steps) {
  // The length is checked before the span is made from it, as a negative one would turn into a
  // huge size.
  if (steps.length < 0 || steps.length > RUSKOD_MAX_STEPS) return false;
  const std::span<const int> ids(steps.steps, static_cast<std::size_t>(steps.length));
  // Both conditions matter: a chain of four UTF-8 steps and two recodings fits the array and has
  // valid ids, yet is refused because more than MAX_UTF8_STEPS of its steps are UTF-8 steps. The
  // names are not read, so a caller may fill in the ids alone.
  return std::all_of(ids.begin(), ids.end(), [](int id) { return id >= 0 && id < STEP_COUNT; }) &&
         std::count_if(ids.begin(), ids.end(), is_utf8_step) <= MAX_UTF8_STEPS;
}

void clear_explanation(RuskodExplanation& explanation) {
  explanation.searched = 0;
  explanation.ranked = 0;
  explanation.sample_length = 0;
  explanation.untouched_score = 0;
  explanation.chosen_score = 0;
  explanation.chosen = -1;
  explanation.count = 0;
  // Clearing each candidate's chain also prepares it for explain_chain, which builds the names
  // with append_step.
  for (RuskodCandidate& candidate : explanation.candidates) {
    clear_chain(candidate.chain);
    candidate.score = 0;
  }
}

// One of the best chains so far, as the search's observer keeps it.
struct Ranked {
  std::array<RecodeId, MAX_DEPTH_LIMIT> steps{};
  int length = 0;
  Score score = 0;
};

// What the observer of one explained search gathers, and whom it tells of the progress.
struct Explaining {
  // The first `count` entries are in use, in order of falling score; note_scored relies on that
  // order and keeps it.
  std::array<Ranked, RUSKOD_EXPLAINED_CANDIDATES> best{};
  int count = 0;
  RuskodProgress progress = nullptr;
  void* progress_context = nullptr;
};

// Keeps the chain among the best when it scores above the last of them: a chain that only ties
// with one already kept, having been tried later, goes after it.
void note_scored(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) {
  Explaining& explaining = *static_cast<Explaining*>(context);
  if (path.empty()) return;  // the untouched sample: the detection gives its score
  // The penalty is taken once more than there are steps, so a chain of two steps loses three times
  // LEVEL_PENALTY.
  const Score score = totals.substrings - LEVEL_PENALTY * static_cast<Score>(path.size() + 1);
  // The place is sought from the end, past strictly lower scores only. With 90, 70, 70, 50 kept, a
  // new 70 passes the 50, stops at the second 70 and takes index 3.
  int place = explaining.count;
  while (place > 0 && explaining.best[place - 1].score < score) --place;
  // The place equals the capacity only when the list is full and its last score is not lower than
  // the new one.
  if (place == RUSKOD_EXPLAINED_CANDIDATES) return;
  // With room left, `last` is the first free entry; in a full list it is index 7, whose chain is
  // overwritten. For three entries and place 1, entry 2 moves to 3 and entry 1 to 2, going
  // backwards so that none is overwritten before it has moved.
  const int last = std::min(explaining.count, RUSKOD_EXPLAINED_CANDIDATES - 1);
  for (int k = last; k > place; --k) explaining.best[k] = explaining.best[k - 1];
  Ranked& entry = explaining.best[place];
  // Only the chain's own steps are copied, so ids of an earlier, longer chain may remain behind
  // them. Readers must stop at `length`.
  std::copy(path.begin(), path.end(), entry.steps.begin());
  entry.length = static_cast<int>(path.size());
  entry.score = score;
  explaining.count = std::min(explaining.count + 1, RUSKOD_EXPLAINED_CANDIDATES);
}

void note_progress(void* context, std::uint64_t tried, std::uint64_t total) {
  // Installed by explain_chain only when the caller gave a callback, so `progress` is not null
  // here.
  const Explaining& explaining = *static_cast<const Explaining*>(context);
  explaining.progress(explaining.progress_context, tried, total);
}

RuskodResult explain_chain(const unsigned char* data, std::size_t length, int depth, RuskodChain& chain,
                           RuskodExplanation& explanation, RuskodProgress progress, void* context) {
  Explaining explaining;
  explaining.progress = progress;
  explaining.progress_context = context;
  DetectObserver observer;
  observer.context = &explaining;
  // Beyond RANKED_DEPTH the scoring observer is left out, so the search may pass over chains. The
  // list of candidates then stays empty and the chosen score comes from the detection itself.
  const bool ranked = depth <= RANKED_DEPTH;
  if (ranked) observer.scored = note_scored;
  if (progress != nullptr) observer.progress = note_progress;
  DetectBuffers buffers = call_buffers();
  const Detection detection = ruskod::detect_chain(data, length, depth, &observer, &buffers);
  const std::span<const RecodeId> steps = chain_steps(detection);
  for (const RecodeId id : steps) append_step(chain, id);
  const RuskodResult result = result_of(detection);

  // A search ran when the detection has a sample searched.
  if (detection.sample_length == 0) return result;
  explanation.searched = 1;
  // Tells the caller whether an empty list of candidates comes from a search too deep to rank.
  explanation.ranked = ranked ? 1 : 0;
  explanation.sample_length = static_cast<int>(detection.sample_length);
  explanation.untouched_score = detection.unchanged_score;
  explanation.count = explaining.count;
  for (int k = 0; k < explaining.count; ++k) {
    const Ranked& entry = explaining.best[k];
    RuskodCandidate& candidate = explanation.candidates[k];
    for (int j = 0; j < entry.length; ++j) append_step(candidate.chain, entry.steps[j]);
    candidate.score = entry.score;
    // Both ranges are given with their ends, so the lengths must match too: a candidate that
    // merely begins with the chosen chain is not taken for it.
    if (std::equal(steps.begin(), steps.end(), entry.steps.begin(), entry.steps.begin() + entry.length)) {
      if (explanation.chosen < 0) explanation.chosen = k;
    }
  }
  // When the text is best left alone, no candidate is chosen and the chosen score is that of the
  // untouched sample.
  if (steps.empty()) {
    explanation.chosen = -1;
    explanation.chosen_score = explanation.untouched_score;
  } else if (explanation.chosen >= 0) {
    explanation.chosen_score = explanation.candidates[explanation.chosen].score;
  } else {
    // Reached when the search was too deep to rank, or when the chosen chain is not among the
    // candidates kept.
    explanation.chosen_score = detection.chain_score;
  }
  return result;
}

}  // namespace
}  // namespace ruskod

// No exception leaves these functions: the work that may throw runs under
// guarded or a catch of its own, and the first three only return literals.
extern "C" {

const char* ruskod_version(void) { return RUSKOD_VERSION_STRING; }

const char* ruskod_result_name(RuskodResult result) {
  // The switch runs over the int, so a number that matches no result reaches the answer at the
  // end.
  switch (ruskod::value_of(result)) {
    case RUSKOD_OK:
      return "success";
    case RUSKOD_CHAIN_FOUND:
      return "chain found";
    case RUSKOD_NO_RECODING_NEEDED:
      return "no recoding needed";
    case RUSKOD_NO_RUSSIAN_TEXT:
      return "no Russian text";
    case RUSKOD_BINARY_DATA:
      return "binary data";
    case RUSKOD_UTF8_TEXT:
      return "UTF-8 text";
    case RUSKOD_INVALID_ARGUMENT:
      return "invalid argument";
    case RUSKOD_OUT_OF_MEMORY:
      return "out of memory";
    case RUSKOD_INTERNAL_ERROR:
      return "internal error";
    case RUSKOD_OUTPUT_TOO_SMALL:
      return "output too small";
    case RUSKOD_DOES_NOT_FIT:
      return "does not fit the chain";
  }
  return "unknown result";
}

const char* ruskod_result_report(RuskodResult result) {
  // The phrases are string literals, so each view ends in a NUL.
  using ruskod::Verdict;
  switch (ruskod::value_of(result)) {
    case RUSKOD_CHAIN_FOUND:
      return ruskod::report_phrase(Verdict::CHAIN_FOUND).data();
    case RUSKOD_NO_RECODING_NEEDED:
      return ruskod::report_phrase(Verdict::NO_RECODING_NEEDED).data();
    case RUSKOD_NO_RUSSIAN_TEXT:
      return ruskod::report_phrase(Verdict::NO_RUSSIAN_TEXT).data();
    case RUSKOD_BINARY_DATA:
      return ruskod::report_phrase(Verdict::BINARY_DATA).data();
    case RUSKOD_UTF8_TEXT:
      return ruskod::report_phrase(Verdict::UTF8_TEXT).data();
    default:
      // Results that are not verdicts of a detection have no report phrase and get their plain
      // name.
      return ruskod_result_name(result);
  }
}

// A string literal, so the view ends in a NUL.
const char* ruskod_written_as_utf8_note(void) { return ruskod::WRITTEN_AS_UTF8_NOTE.data(); }

RuskodResult ruskod_detect_chain(const unsigned char* data, size_t length, int depth, RuskodChain* chain) {
  if (chain == nullptr) return RUSKOD_INVALID_ARGUMENT;
  // Cleared before the other arguments are checked, so the caller finds an empty chain after a
  // refused call as well.
  ruskod::clear_chain(*chain);
  // A null `data` is accepted with length 0, which is then answered without a search.
  if ((data == nullptr && length > 0) || depth < 1 || depth > RUSKOD_MAX_DEPTH)
    return RUSKOD_INVALID_ARGUMENT;
  if (length == 0) return RUSKOD_NO_RUSSIAN_TEXT;
  const RuskodResult result =
      ruskod::guarded([&] { return ruskod::find_chain(data, length, depth, *chain); });
  // A negative result means failure, perhaps after some steps were appended, so the half-built
  // chain is wiped.
  if (result < 0) ruskod::clear_chain(*chain);
  return result;
}

RuskodResult ruskod_detect_explained(const unsigned char* data, size_t length, int depth, RuskodChain* chain,
                                     RuskodExplanation* explanation, RuskodProgress progress, void* context) {
  // With one record missing the call is refused, but the other is still cleared, so it never keeps
  // the answer of an earlier call.
  if (chain == nullptr || explanation == nullptr) {
    if (chain != nullptr) ruskod::clear_chain(*chain);
    if (explanation != nullptr) ruskod::clear_explanation(*explanation);
    return RUSKOD_INVALID_ARGUMENT;
  }
  ruskod::clear_chain(*chain);
  ruskod::clear_explanation(*explanation);
  if ((data == nullptr && length > 0) || depth < 1 || depth > RUSKOD_MAX_DEPTH)
    return RUSKOD_INVALID_ARGUMENT;
  if (length == 0) return RUSKOD_NO_RUSSIAN_TEXT;
  const RuskodResult result = ruskod::guarded(
      [&] { return ruskod::explain_chain(data, length, depth, *chain, *explanation, progress, context); });
  if (result < 0) {
    ruskod::clear_chain(*chain);
    ruskod::clear_explanation(*explanation);
  }
  return result;
}

RuskodResult ruskod_build_table(const RuskodChain* chain, RuskodTable* table) {
  if (chain == nullptr || table == nullptr || !ruskod::valid_chain(*chain)) return RUSKOD_INVALID_ARGUMENT;
  // valid_chain has ruled out a negative length, which this cast would turn into a huge count. The
  // ids themselves are checked by the function called.
  return ruskod_compose_table(chain->steps, static_cast<std::size_t>(chain->length), table);
}

RuskodResult ruskod_compose_table(const int* steps, size_t count, RuskodTable* table) {
  if (table == nullptr || (steps == nullptr && count > 0)) return RUSKOD_INVALID_ARGUMENT;
  const std::span<const int> chain(steps, count);
  // All ids are checked before the first is composed, because compose_recoding takes them as
  // recoding ids. The number of steps is not limited here, unlike in a RuskodChain.
  if (!std::all_of(chain.begin(), chain.end(), [](int id) { return id >= 0 && id < ruskod::RECODE_COUNT; }))
    return RUSKOD_INVALID_ARGUMENT;
  return ruskod::guarded([&] {
    // The steps are composed in a local table and copied out at the end, so a failure on the way
    // leaves the caller's table as it was.
    ruskod::CompositeTable composite;
    ruskod::reset_composite(composite);
    for (const int id : chain) ruskod::compose_recoding(composite, id);
    std::memcpy(table->bytes, composite.bytes.data(), sizeof table->bytes);
    return RUSKOD_OK;
  });
}

RuskodResult ruskod_convert_buffer(unsigned char* data, size_t length, const RuskodTable* table) {
  if ((data == nullptr && length > 0) || table == nullptr) return RUSKOD_INVALID_ARGUMENT;
  if (length == 0) return RUSKOD_OK;
  return ruskod::guarded([&] {
    ruskod::CompositeTable composite;
    std::memcpy(composite.bytes.data(), table->bytes, sizeof table->bytes);
    // The public table carries 128 bytes, so the copy above does not reach entry 128, and it has
    // to be set before the table is used.
    composite.bytes[128] = 0;
    ruskod::recode_buffer(data, length, composite);
    return RUSKOD_OK;
  });
}

RuskodResult ruskod_detect_utf8(const unsigned char* data, size_t length, int depth, RuskodChain* chain,
                                int* utf8) {
  // Set before the checks, so that a refused call also leaves 0 in the flag.
  if (utf8 != nullptr) *utf8 = 0;
  if (chain == nullptr || utf8 == nullptr) {
    if (chain != nullptr) ruskod::clear_chain(*chain);
    return RUSKOD_INVALID_ARGUMENT;
  }
  ruskod::clear_chain(*chain);
  if ((data == nullptr && length > 0) || depth < 1 || depth > RUSKOD_MAX_DEPTH)
    return RUSKOD_INVALID_ARGUMENT;
  if (length == 0) return RUSKOD_NO_RUSSIAN_TEXT;
  const RuskodResult result =
      ruskod::guarded([&] { return ruskod::find_chain(data, length, depth, *chain, utf8); });
  if (result < 0) {
    ruskod::clear_chain(*chain);
    *utf8 = 0;
  }
  return result;
}

RuskodResult ruskod_convert_utf8(const RuskodChain* chain, const unsigned char* data, size_t length,
                                 unsigned char* out, size_t out_size, size_t* needed) {
  if (needed != nullptr) *needed = 0;
  // The null tests come before valid_steps, which reads the chain. A null `out` is allowed only
  // with out_size 0, the way to ask for the size alone.
  if (chain == nullptr || needed == nullptr || !ruskod::valid_steps(*chain) ||
      (data == nullptr && length > 0) || (out == nullptr && out_size > 0))
    return RUSKOD_INVALID_ARGUMENT;
  return ruskod::guarded([&] { return ruskod::convert_utf8(*chain, data, length, out, out_size, *needed); });
}

int ruskod_set_search_threads(int threads) {
  if (threads < 0) return RUSKOD_INVALID_ARGUMENT;
  // Returns the count that was set before, so a caller can put it back afterwards. The exchange
  // makes the swap one step even when several threads call this.
  return ruskod::search_threads.exchange(threads, std::memory_order_relaxed);
}

RuskodResult ruskod_detect_through_utf8(const unsigned char* data, size_t length, int depth,
                                        RuskodSteps* steps) {
  if (steps == nullptr) return RUSKOD_INVALID_ARGUMENT;
  ruskod::clear_steps(*steps);
  if ((data == nullptr && length > 0) || depth < 1 || depth > RUSKOD_MAX_DEPTH)
    return RUSKOD_INVALID_ARGUMENT;
  if (length == 0) return RUSKOD_NO_RUSSIAN_TEXT;
  const RuskodResult result = ruskod::guarded(
      [&] { return ruskod::find_steps(data, length, depth, *steps, nullptr, nullptr, nullptr); });
  if (result < 0) ruskod::clear_steps(*steps);
  return result;
}

RuskodResult ruskod_detect_through_utf8_explained(const unsigned char* data, size_t length, int depth,
                                                  RuskodSteps* steps, RuskodUtf8Explanation* explanation,
                                                  RuskodProgress progress, void* context) {
  // Each record is cleared on its own before the joint check, so a null in one of the arguments
  // does not leave old contents in the other.
  if (steps != nullptr) ruskod::clear_steps(*steps);
  if (explanation != nullptr) ruskod::clear_utf8_explanation(*explanation);
  if (steps == nullptr || explanation == nullptr || (data == nullptr && length > 0) || depth < 1 ||
      depth > RUSKOD_MAX_DEPTH)
    return RUSKOD_INVALID_ARGUMENT;
  if (length == 0) return RUSKOD_NO_RUSSIAN_TEXT;
  const RuskodResult result = ruskod::guarded(
      [&] { return ruskod::find_steps(data, length, depth, *steps, explanation, progress, context); });
  if (result < 0) {
    ruskod::clear_steps(*steps);
    ruskod::clear_utf8_explanation(*explanation);
  }
  return result;
}

const char* ruskod_step_name(int id) {
  // The names are string literals, so each view ends in a NUL.
  if (id < 0 || id >= ruskod::STEP_COUNT) return nullptr;
  return ruskod::STEP_NAMES[static_cast<std::size_t>(id)].data();
}

int ruskod_step_id(const char* name) {
  if (name == nullptr) return -1;
  const std::string_view wanted(name);
  // Names are compared whole and with case, so a name obtained from ruskod_step_name leads back to
  // its id, and an unknown one gives -1.
  for (int id = 0; id < ruskod::STEP_COUNT; ++id)
    if (ruskod::STEP_NAMES[static_cast<std::size_t>(id)] == wanted) return id;
  return -1;
}

RuskodResult ruskod_utf8_writer_start(RuskodUtf8Writer* writer, const RuskodSteps* steps) {
  if (writer == nullptr) return RUSKOD_INVALID_ARGUMENT;
  // Zeroed before anything can fail: a writer that was in use and whose new start fails is then
  // refused by ruskod_utf8_writer_write instead of going on with its old chain.
  std::fill(std::begin(writer->opaque), std::end(writer->opaque), 0ULL);
  if (steps == nullptr || !ruskod::valid_steps(*steps)) return RUSKOD_INVALID_ARGUMENT;
  return ruskod::guarded([&] {
    // The state is built aside and copied into the writer last, so an exception from the planning
    // leaves the writer zeroed.
    ruskod::WriterState state{};
    state.plan = ruskod::plan_utf8_chain(
        std::span<const int>(steps->steps, static_cast<std::size_t>(steps->length)), steps->leaves_utf8 != 0);
    ruskod::start_utf8_chain(state.plan, state.carry);
    state.started = ruskod::WRITER_STARTED;
    std::memcpy(writer->opaque, &state, sizeof state);
    return RUSKOD_OK;
  });
}

RuskodResult ruskod_utf8_writer_write(RuskodUtf8Writer* writer, const unsigned char* data, size_t length,
                                      int last, unsigned char* out, size_t out_size, size_t* written,
                                      unsigned long long* offset) {
  if (written != nullptr) *written = 0;
  if (offset != nullptr) *offset = 0;
  // `out` is required even for a block of length 0.
  if (writer == nullptr || written == nullptr || offset == nullptr || (data == nullptr && length > 0) ||
      out == nullptr)
    return RUSKOD_INVALID_ARGUMENT;
  // Works on a copy of the state, and the writer changes only when the copy is stored back. An
  // exception in between leaves it as it was before this block.
  ruskod::WriterState state;
  std::memcpy(&state, writer->opaque, sizeof state);
  if (state.started != ruskod::WRITER_STARTED) return RUSKOD_INVALID_ARGUMENT;
  // The room is asked for the worst case of this length before anything is written. As the state
  // has not changed, the same block can be given again with a larger buffer.
  if (out_size < ruskod::utf8_chain_room(length)) return RUSKOD_OUTPUT_TOO_SMALL;
  return ruskod::guarded([&] {
    ruskod::Utf8ChainBuffers buffers;
    const ruskod::Utf8ChainResult result =
        ruskod::write_utf8_chain(state.plan, state.carry, buffers, data, length, last != 0, out);
    if (result.fault != ruskod::StreamFault::NONE) {
      // A fault ends the writer: with the mark gone, later writes return RUSKOD_INVALID_ARGUMENT
      // until it is started again. `written` stays 0, and the caller is given the fault's offset.
      state.started = 0;
      std::memcpy(writer->opaque, &state, sizeof state);
      *offset = result.fault_offset;
      return RUSKOD_DOES_NOT_FIT;
    }
    // Storing the state back hands the carry to the next block, so the blocks of one text must go
    // through the same writer in their order.
    std::memcpy(writer->opaque, &state, sizeof state);
    *written = result.written;
    return RUSKOD_OK;
  });
}

const char* ruskod_recoding_name(int id) {
  // The names are string literals, so each view ends in a NUL.
  if (id < 0 || id >= ruskod::RECODE_COUNT) return nullptr;
  // guarded returns a RuskodResult, so this function, which returns a pointer, catches for itself
  // and answers as for an unknown id.
  try {
    return ruskod::recode_name(id).data();
  } catch (...) {
    return nullptr;
  }
}

int ruskod_recoding_id(const char* name) {
  if (name == nullptr) return -1;
  try {
    for (int id = 0; id < ruskod::RECODE_COUNT; ++id) {
      // The comparison is of characters, not of pointers, so the caller's string may lie anywhere
      // as long as it ends in a NUL.
      if (ruskod::recode_name(id) == name) return id;
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
