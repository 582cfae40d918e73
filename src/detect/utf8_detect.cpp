// Detection through UTF-8: the UTF-8 steps walked state by state, the recodings between them
// searched by the search of the twelve tables, and the guard's choice charged for the steps.
//
// The recodings that follow the input or a UTF-8 step are one search of the twelve tables from
// that state's sample (search_recodings): its best chain of each length is the kept chain of that
// class, unless the state can be turned into UTF-8 by some of them (find_utf8_turns, which nearly
// every text refutes at once). Then those chains are scored as UTF-8 states and go on through
// UTF-8 steps, and the chains that extend them are no chains at all; a best that is one of them
// is set aside by searching again with every scoring told, and each judged as the rules say.
// With a trace, every single-byte part is searched so, and the UTF-8 steps are told in between.
#include "detect/utf8_detect.h"

#include <algorithm>
#include <cassert>

#include "detect/guard.h"
#include "detect/letters.h"
#include "detect/search/score_tables.h"
#include "detect/text_kind.h"
#include "detect/utf8_turns.h"
#include "recode/recode.h"

namespace ruskod {

namespace utf8_search {

// One state of the path being tried: its text, its text in CP866 (for a UTF-8 state), the sample
// of one of them and a search's buffers.
struct Frame {
  std::vector<std::uint8_t> text;
  std::vector<char32_t> characters;  // of a UTF-8 state, decoded once for its rendering and its steps
  std::vector<std::uint8_t> rendered;
  TextSample sample;
  SearchBuffers search;
};

}  // namespace utf8_search

Utf8DetectBuffers::Utf8DetectBuffers() = default;
Utf8DetectBuffers::~Utf8DetectBuffers() = default;

int StepChain::utf8_steps() const {
  return static_cast<int>(std::count_if(steps.begin(), steps.begin() + length, is_utf8_step));
}

namespace {

using utf8_search::Frame;

// The totals of the empty sample, the two spaces a text with no high byte would have: every
// letter's expected frequency lost, and nothing else.
constexpr ScoreTotals EMPTY_SAMPLE_TOTALS = {SCORE_BASE - search::expected_total(),
                                             SCORE_BASE - search::expected_total(),
                                             SCORE_BASE - search::expected_total()};
constexpr std::size_t EMPTY_SAMPLE_LENGTH = 2;

// Condenses the sample of the `length` bytes at `text` (no NUL) into the frame's search, as
// detection does for a chunk, and returns its length, 0 when the text has no high byte.
std::size_t condense_text_sample(Frame& frame, const std::uint8_t* text, std::size_t length) {
  if (length <= SAMPLE_LIMIT) return condense_sample(frame.search, text, length);
  if (!extract_sample(text, length, frame.sample)) return 0;
  return condense_sample(frame.search, frame.sample.text() + 1, frame.sample.length() - 2);
}

// A scoring: the totals and the sample's length.
struct Scored {
  ScoreTotals totals;
  std::size_t sample_length;
};

void keep_totals(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) {
  if (path.empty()) *static_cast<ScoreTotals*>(context) = totals;
}

// The score of the `length` bytes at `text` read as CP866 (no NUL), by its sample.
Scored score_text_sample(Frame& frame, const std::uint8_t* text, std::size_t length) {
  const std::size_t sample_length = condense_text_sample(frame, text, length);
  if (sample_length == 0) return {EMPTY_SAMPLE_TOTALS, EMPTY_SAMPLE_LENGTH};
  ScoreTotals totals{};
  const SearchObserver observer{keep_totals, &totals, nullptr};
  search_recodings(frame.search, 0, &observer);
  return {totals, sample_length};
}

// The frame's text, a UTF-8 state, decoded into its `characters` and written in CP866 in its `rendered`.
void render_frame(Frame& frame) {
  decode_utf8_text(frame.text.data(), frame.text.size(), frame.characters);
  frame.rendered.resize(frame.characters.size());
  write_in_cp866(frame.characters, frame.rendered.data());
}

bool is_utf8_state(const std::vector<std::uint8_t>& text) { return is_utf8_text(text.data(), text.size()); }

// One search through UTF-8.
struct Walk {
  int max_depth;
  const Utf8DetectObserver* observer;  // told of every scoring: the search is traced
  Utf8SearchState& state;
  Utf8DetectBuffers& buffers;
  StepChain path;
  int recodings = 0;
  int utf8_steps = 0;
};

Frame& frame_at(Walk& walk, int level) {
  auto& frames = walk.buffers.frames;
  while (frames.size() <= static_cast<std::size_t>(level)) frames.push_back(std::make_unique<Frame>());
  Frame& frame = *frames[static_cast<std::size_t>(level)];
  frame.search.threads = walk.buffers.threads;
  return frame;
}

Score level_penalty(int steps) { return LEVEL_PENALTY * (steps + 1); }

// Keeps the walk's path, of value `value`, where it beats the kept chain of its class: of equal
// values the first visited, which of two chains of one length is the one with the lower step ids
// where they part, as both steps there leave the same state.
void keep_path(Walk& walk, Score value, bool utf8_state = false) {
  ClassBest& best =
      walk.state.best[static_cast<std::size_t>(walk.recodings)][static_cast<std::size_t>(walk.utf8_steps)];
  const auto path = walk.path.view();
  if (best.found) {
    if (value < best.value) return;
    const auto kept = best.chain.view();
    if (value == best.value &&
        !std::lexicographical_compare(path.begin(), path.end(), kept.begin(), kept.end()))
      return;
  }
  best.chain = walk.path;
  best.value = value;
  best.found = true;
  best.leaves_utf8 = utf8_state;
}

void push_step(Walk& walk, StepId step) {
  walk.path.steps[static_cast<std::size_t>(walk.path.length++)] = step;
  if (is_utf8_step(step)) {
    ++walk.utf8_steps;
  } else {
    ++walk.recodings;
  }
}

void pop_steps(Walk& walk, int count) {
  for (; count > 0; --count) {
    const StepId step = walk.path.steps[static_cast<std::size_t>(--walk.path.length)];
    if (is_utf8_step(step)) {
      --walk.utf8_steps;
    } else {
      --walk.recodings;
    }
  }
}

void tell_scored(Walk& walk, const ScoreTotals& totals) {
  if (walk.observer != nullptr && walk.observer->scored != nullptr)
    walk.observer->scored(walk.observer->context, walk.path.view(), totals);
}

void tell_resampled(Walk& walk, std::size_t sample_length) {
  if (walk.observer != nullptr && walk.observer->resampled != nullptr)
    walk.observer->resampled(walk.observer->context, walk.path.view(), sample_length);
}

void visit_state(Walk& walk, int level);

// Tries the UTF-8 steps from the UTF-8 state at `level`, which the walk's path reaches (its
// characters decoded).
void walk_utf8_steps(Walk& walk, int level) {
  if (walk.utf8_steps == MAX_UTF8_STEPS) return;
  for (StepId step = FIRST_UTF8_STEP; step < STEP_COUNT; ++step) {
    const Frame& from = frame_at(walk, level);
    Frame& to = frame_at(walk, level + 1);
    to.text.resize(from.characters.size());
    if (!write_in_step_page(step, from.characters, to.text.data())) continue;
    push_step(walk, step);
    visit_state(walk, level + 1);
    pop_steps(walk, 1);
  }
}

// Scores the UTF-8 state at `level`, which the walk's path reaches, keeps and tells the path, and
// goes on through UTF-8 steps.
void visit_utf8_state(Walk& walk, int level) {
  Frame& frame = frame_at(walk, level);
  render_frame(frame);
  const Scored scored = score_text_sample(frame, frame.rendered.data(), frame.rendered.size());
  keep_path(walk, scored.totals.substrings - level_penalty(walk.path.length), true);
  tell_scored(walk, scored.totals);
  tell_resampled(walk, scored.sample_length);
  walk_utf8_steps(walk, level);
}

// The state at `level + 1` as the chain `turn` leaves the single-byte state at `level`, a UTF-8
// state: scored, kept and told with the walk's path extended by the chain, and gone on from.
void visit_turned_state(Walk& walk, int level, const RecodeChain& turn) {
  const Frame& from = frame_at(walk, level);
  Frame& to = frame_at(walk, level + 1);
  CompositeTable composite;
  reset_composite(composite);
  for (const RecodeId r : turn.view()) compose_recoding(composite, r);
  to.text = from.text;
  recode_buffer(to.text.data(), to.text.size(), composite);
  assert(is_utf8_state(to.text));
  for (const RecodeId r : turn.view()) push_step(walk, r);
  visit_utf8_state(walk, level + 1);
  pop_steps(walk, turn.length);
}

// A single-byte part searched with every scoring told: the search's observer.
struct TracedPart {
  Walk& walk;
  int level;
  const std::vector<RecodeChain>& turns;
  std::size_t sample_length;
  std::size_t next_turn = 0;
  RecodeChain turned;  // the last turn met: the chains that extend it are none
  Score root_score = 0;
  int root_steps = 0;  // the walk's path's length at the part's state
};

bool extends(std::span<const RecodeId> path, const RecodeChain& chain) {
  return chain.length > 0 && path.size() > static_cast<std::size_t>(chain.length) &&
         std::equal(chain.view().begin(), chain.view().end(), path.begin());
}

bool equals(std::span<const RecodeId> path, const RecodeChain& chain) {
  return std::equal(path.begin(), path.end(), chain.view().begin(), chain.view().end());
}

void score_traced(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) {
  TracedPart& part = *static_cast<TracedPart*>(context);
  Walk& walk = part.walk;
  if (path.empty()) {
    // The part's own state: the untouched text, or the state a UTF-8 step left.
    part.root_score = totals.substrings;
    if (walk.path.length == 0) {
      walk.state.unchanged_score = totals.substrings;
    } else {
      keep_path(walk, totals.substrings - level_penalty(walk.path.length));
    }
    tell_scored(walk, totals);
    if (walk.path.length > 0) tell_resampled(walk, part.sample_length);
    return;
  }
  if (extends(path, part.turned)) return;
  part.turned.length = 0;
  RecodeChain chain;
  chain.length = static_cast<int>(path.size());
  std::copy(path.begin(), path.end(), chain.steps.begin());
  if (part.next_turn < part.turns.size() && equals(path, part.turns[part.next_turn])) {
    ++part.next_turn;
    part.turned = chain;
    visit_turned_state(walk, part.level, chain);
    return;
  }
  for (const RecodeId r : path) push_step(walk, r);
  tell_scored(walk, totals);
  const int length = chain.length;
  const Score value = totals.substrings - level_penalty(length);
  if (value > part.root_score + STEP_MARGIN * length)
    keep_path(walk, value - LEVEL_PENALTY * part.root_steps);
  pop_steps(walk, length);
}

// True when `chain` is one of `turns` or extends one.
bool passes_through(const RecodeSequence& chain, int length, const std::vector<RecodeChain>& turns) {
  const std::span<const RecodeId> path(&chain[1], static_cast<std::size_t>(length));
  return std::any_of(turns.begin(), turns.end(),
                     [&](const RecodeChain& turn) { return equals(path, turn) || extends(path, turn); });
}

// Searches the recodings from the single-byte state at `level`, which the walk's path reaches
// (by a UTF-8 step, or none for the input): scores the state itself, keeps and tells it (for the
// input, as the untouched score) and the chains of recodings from it.
void search_single_byte_part(Walk& walk, int level) {
  Frame& frame = frame_at(walk, level);
  const std::size_t sample_length = condense_text_sample(frame, frame.text.data(), frame.text.size());
  assert(sample_length > 0);  // a state with a high byte
  if (walk.path.length == 0) walk.state.sample_length = sample_length;
  const int depth = walk.max_depth - walk.recodings;
  const std::vector<RecodeChain> turns =
      depth > 0 ? find_utf8_turns(frame.text.data(), frame.text.size(), depth) : std::vector<RecodeChain>{};
  bool traced = walk.observer != nullptr && walk.observer->scored != nullptr;
  if (!traced) {
    // How far a long search has come is told of the search from the input, which most of the
    // time of a deep detection of a single-byte text goes to.
    const bool told = walk.observer != nullptr && walk.observer->progress != nullptr && walk.path.length == 0;
    const SearchObserver progress{nullptr, told ? walk.observer->context : nullptr,
                                  told ? walk.observer->progress : nullptr};
    const SearchState found = search_recodings(frame.search, depth, told ? &progress : nullptr);
    traced = std::any_of(found.best_of_length.begin() + 1, found.best_of_length.begin() + depth + 1,
                         [&](const RecodeSequence& chain) {
                           int length = 0;
                           while (chain[static_cast<std::size_t>(length) + 1] != END_OF_SEQUENCE) ++length;
                           return length > 0 && passes_through(chain, length, turns);
                         });
    if (!traced) {
      if (walk.path.length == 0) {
        walk.state.unchanged_score = found.unchanged_score;
      } else {
        keep_path(walk, found.unchanged_score - level_penalty(walk.path.length));
      }
      const int root_steps = walk.path.length;
      for (int length = 1; length <= depth; ++length) {
        const RecodeSequence& chain = found.best_of_length[static_cast<std::size_t>(length)];
        if (chain[1] == END_OF_SEQUENCE) continue;
        for (int k = 1; k <= length; ++k) push_step(walk, chain[static_cast<std::size_t>(k)]);
        keep_path(walk, found.score_of_length[static_cast<std::size_t>(length)] - LEVEL_PENALTY * root_steps);
        pop_steps(walk, length);
      }
      for (const RecodeChain& turn : turns) visit_turned_state(walk, level, turn);
      return;
    }
    // A best of some length went through UTF-8: search again, judging every chain.
    condense_text_sample(frame, frame.text.data(), frame.text.size());
  }
  TracedPart part{walk, level, turns, sample_length, 0, {}, 0, walk.path.length};
  const SearchObserver observer{score_traced, &part, nullptr};
  search_recodings(frame.search, depth, &observer);
}

// Scores, keeps and tells the state at `level`, which the walk's path reaches by a UTF-8 step, and
// goes on from it.
void visit_state(Walk& walk, int level) {
  Frame& frame = frame_at(walk, level);
  if (is_utf8_state(frame.text)) {
    visit_utf8_state(walk, level);
  } else {
    search_single_byte_part(walk, level);
  }
}

// The runs and pairs of `text` as the guard reads it: in CP866, written so when it is a UTF-8
// state (`utf8`).
TextSurvey survey_state(const std::vector<std::uint8_t>& text, bool utf8, std::vector<char32_t>& characters,
                        std::vector<std::uint8_t>& rendered) {
  if (!utf8) return survey_text(text.data(), text.size());
  decode_utf8_text(text.data(), text.size(), characters);
  rendered.resize(characters.size());
  write_in_cp866(characters, rendered.data());
  return survey_text(rendered.data(), rendered.size());
}

// The text that `steps`, which the search took, leave of the `length` bytes at `text`, the steps
// applied in turn (the search has seen each UTF-8 step apply).
void replay_steps(const std::uint8_t* text, std::size_t length, std::span<const StepId> steps,
                  std::vector<std::uint8_t>& out, std::vector<char32_t>& characters) {
  out.assign(text, text + length);
  for (std::size_t k = 0; k < steps.size();) {
    if (!is_utf8_step(steps[k])) {
      CompositeTable composite;
      reset_composite(composite);
      for (; k < steps.size() && !is_utf8_step(steps[k]); ++k) compose_recoding(composite, steps[k]);
      recode_buffer(out.data(), out.size(), composite);
      continue;
    }
    decode_utf8_text(out.data(), out.size(), characters);
    out.resize(characters.size());
    const bool applied = write_in_step_page(steps[k], characters, out.data());
    assert(applied);  // the search took this step
    (void)applied;
    ++k;
  }
}

// A class's kept chain as the choice weighs it.
struct Contender {
  const ClassBest* best;
  Score charged;
};

// Whether the chunk is searched, and how: sets the verdict that stands when no chain is taken.
// A chunk is searched as UTF-8 when it is UTF-8 text with letters enough, as single bytes when it is
// neither binary data, nor a PDF, nor Latin text.
struct SearchStart {
  bool searched = false;
  bool utf8_input = false;
};

SearchStart start_search(const std::uint8_t* chunk, std::size_t chunk_length, std::size_t text_length,
                         const TextSurvey& survey, Verdict& verdict) {
  if (!survey.has_high) return {};
  switch (classify_text(chunk, chunk_length)) {
    case TextKind::BINARY_DATA:
      verdict = Verdict::BINARY_DATA;
      return {};
    case TextKind::UTF8_TEXT:
      verdict = Verdict::UTF8_TEXT;
      if (!has_letters_to_search(chunk, text_length)) return {};
      return {true, true};
    case TextKind::SINGLE_BYTE:
      if (is_pdf_start(chunk, text_length) || is_latin_text(survey.pairs)) return {};
      verdict = Verdict::NO_RECODING_NEEDED;
      return {true, false};
  }
  return {};
}

// The kept chains that beat the untouched text after their charge (by more than READABLE_MARGIN
// when it reads itself), best first: ties to the shorter chain, then to the first in the order of
// the steps.
std::vector<Contender> charged_contenders(const Utf8SearchState& state, bool untouched_reads) {
  const Score untouched_score = state.unchanged_score;
  std::vector<Contender> contenders;
  for (const auto& row : state.best) {
    for (const ClassBest& best : row) {
      if (!best.found || best.value <= untouched_score) continue;
      const Score charged =
          best.value - RECODING_CHARGE * best.chain.recodings() - UTF8_STEP_CHARGE * best.chain.utf8_steps();
      if (charged <= untouched_score + (untouched_reads ? READABLE_MARGIN : 0)) continue;
      contenders.push_back({&best, charged});
    }
  }
  std::sort(contenders.begin(), contenders.end(), [](const Contender& a, const Contender& b) {
    if (a.charged != b.charged) return a.charged > b.charged;
    if (a.best->chain.length != b.best->chain.length) return a.best->chain.length < b.best->chain.length;
    const auto x = a.best->chain.view();
    const auto y = b.best->chain.view();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
  });
  return contenders;
}

// Whether a chain whose result reads with `result`'s runs, `gain` above the untouched score after
// its charge, is taken over an untouched text that reads itself with `untouched`'s runs: it has more
// good runs and no more bad ones, or the same good runs, no more bad ones and a gain above
// CAPITALS_GAIN.
bool beats_readable_text(const Runs& result, const Runs& untouched, Score gain) {
  if (result.bad > untouched.bad) return false;
  return result.good > untouched.good || (result.good == untouched.good && gain > CAPITALS_GAIN);
}

}  // namespace

bool has_letters_to_search(const std::uint8_t* text, std::size_t length) {
  std::size_t above_ascii = 0;
  std::size_t letters = 0;
  for (std::size_t at = 0; at < length;) {
    if (text[at] < 0x80) {
      ++at;
      continue;
    }
    // The rest of the text holds at most one character above ASCII for every two bytes: once the
    // letters are enough for all of them, they are enough.
    if (UTF8_LETTER_SHARE * letters >= above_ascii + (length - at) / 2) return true;
    const DecodedCharacter decoded = decode_utf8(text + at, length - at);
    if (decoded.length <= 0) break;  // the cut last sequence
    ++above_ascii;
    if (is_letter(decoded.character)) ++letters;
    at += static_cast<std::size_t>(decoded.length);
  }
  return above_ascii > 0 && UTF8_LETTER_SHARE * letters >= above_ascii;
}

Utf8SearchState search_through_utf8(const std::uint8_t* text, std::size_t length, bool utf8_input,
                                    int max_depth, const Utf8DetectObserver* observer,
                                    Utf8DetectBuffers& buffers) {
  Utf8SearchState state;
  Walk walk{max_depth, observer, state, buffers, {}};
  // Without a scoring to tell, the observer is told of the progress alone.
  Frame& input = frame_at(walk, 0);
  input.text.assign(text, text + length);
  if (utf8_input) {
    render_frame(input);
    const Scored scored = score_text_sample(input, input.rendered.data(), input.rendered.size());
    state.unchanged_score = scored.totals.substrings;
    state.sample_length = scored.sample_length;
    if (observer != nullptr && observer->sampled != nullptr)
      observer->sampled(observer->context, scored.sample_length);
    tell_scored(walk, scored.totals);
    walk_utf8_steps(walk, 0);
  } else {
    if (observer != nullptr && observer->sampled != nullptr) {
      // Told before the search, as the sample line leads the trace.
      observer->sampled(observer->context, condense_text_sample(input, text, length));
    }
    search_single_byte_part(walk, 0);
  }
  return state;
}

Utf8Detection detect_chain_through_utf8(const std::uint8_t* chunk, std::size_t length, int max_depth,
                                        const Utf8DetectObserver* observer, Utf8DetectBuffers* buffers,
                                        Utf8SearchState* kept) {
  Utf8Detection detection;
  const std::size_t chunk_length = std::min(length, CHUNK_SIZE);
  const std::size_t text_length = length_before_nul(chunk, chunk_length);
  const TextSurvey survey = survey_text(chunk, text_length);
  const SearchStart start = start_search(chunk, chunk_length, text_length, survey, detection.verdict);
  if (!start.searched) return detection;
  Utf8DetectBuffers own;
  Utf8DetectBuffers& work = buffers != nullptr ? *buffers : own;
  const Utf8SearchState state =
      search_through_utf8(chunk, text_length, start.utf8_input, max_depth, observer, work);
  if (kept != nullptr) *kept = state;
  detection.sample_length = state.sample_length;
  detection.unchanged_score = state.unchanged_score;
  detection.chain_score = state.unchanged_score;

  // The untouched text as the guard reads it: a UTF-8 text as the search wrote it in CP866.
  const std::vector<std::uint8_t>& read = work.frames[0]->rendered;
  const Runs untouched_runs = start.utf8_input ? survey_text(read.data(), read.size()).runs : survey.runs;
  const bool untouched_reads = is_readable(untouched_runs);
  detection.reads_as_cp866 = untouched_reads && !start.utf8_input;

  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> rendered;
  std::vector<char32_t> characters;
  for (const Contender& contender : charged_contenders(state, untouched_reads)) {
    replay_steps(chunk, text_length, contender.best->chain.view(), text, characters);
    const TextSurvey result = survey_state(text, contender.best->leaves_utf8, characters, rendered);
    if (!is_readable(result.runs) || is_latin_text(result.pairs)) continue;
    if (untouched_reads &&
        !beats_readable_text(result.runs, untouched_runs, contender.charged - state.unchanged_score))
      continue;
    detection.verdict = Verdict::CHAIN_FOUND;
    detection.chain = contender.best->chain;
    detection.leaves_utf8 = contender.best->leaves_utf8;
    detection.chain_score = contender.best->value;
    return detection;
  }
  return detection;
}

}  // namespace ruskod
