// The literal search through UTF-8 and its choice, used as the reference in tests and fuzzing.
#include "reference/utf8_reference_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "detect/letters.h"
#include "detect/sample.h"
#include "recode/code_pages.h"
#include "reference/plain_guard.h"
#include "reference/plain_recode.h"
#include "reference/plain_score.h"

namespace ruskod {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One character read from UTF-8 by the bits of its bytes (RFC 3629): its code point and length,
// length 0 for bytes that are no well-formed character, and -1 for the bytes of a character the
// end cuts off, which some ending would make well formed.
struct Read {
  char32_t c = 0;
  int length = 0;
};

// The code points a sequence of `length` bytes may stand for: one or two ranges (first, last).
std::vector<std::array<char32_t, 2>> allowed_ranges(int length) {
  switch (length) {
    case 2:
      return {{0x80, 0x7FF}};
    case 3:
      return {{0x800, 0xD7FF}, {0xE000, 0xFFFF}};
    default:
      return {{0x10000, 0x10FFFF}};
  }
}

// Whether some code point from `low` to `high` may stand for a sequence of `length` bytes.
bool allowed(char32_t low, char32_t high, int length) {
  const auto ranges = allowed_ranges(length);
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const auto& r) { return low <= r[1] && high >= r[0]; });
}

Read read_character(const Bytes& text, std::size_t at) {
  const std::uint8_t lead = text[at];
  if (lead < 0x80) return {lead, 1};
  int length = 0;
  char32_t c = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    return {};
  }
  std::size_t k = 1;
  for (; k < static_cast<std::size_t>(length) && at + k < text.size(); ++k) {
    if ((text[at + k] & 0xC0) != 0x80) return {};
    c = c << 6 | (text[at + k] & 0x3F);
  }
  if (k == static_cast<std::size_t>(length)) return allowed(c, c, length) ? Read{c, length} : Read{};
  // Cut off: well formed when some ending makes it so, some code point between the ending of
  // the fewest bits and that of the most.
  char32_t low = c;
  char32_t high = c;
  for (; k < static_cast<std::size_t>(length); ++k) {
    low = low << 6;
    high = high << 6 | 0x3F;
  }
  return allowed(low, high, length) ? Read{0, -1} : Read{};
}

// The characters of `text`, none when it is no UTF-8 text; a cut-off last one is dropped.
std::optional<std::vector<char32_t>> read_characters(const Bytes& text, bool& whole_sequence) {
  std::vector<char32_t> characters;
  whole_sequence = false;
  for (std::size_t at = 0; at < text.size();) {
    const Read read = read_character(text, at);
    if (read.length == 0) return std::nullopt;
    if (read.length < 0) break;
    if (read.length > 1) whole_sequence = true;
    characters.push_back(read.c);
    at += static_cast<std::size_t>(read.length);
  }
  return characters;
}

// The byte a UTF-8 step into `page` writes for `c`, looked up in the page's list, or -1.
int page_byte(CodePage page, char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  const PageCharacters& characters = page_characters(page);
  for (int k = 0; k < 128; ++k)
    if (characters[static_cast<std::size_t>(k)] == c) return 0x80 + k;
  if (page == CodePage::LAT && c >= 0x80 && c <= 0x9F) return static_cast<int>(c);
  if (page == CodePage::WIN && c == 0xFFFD) return 0x98;
  return -1;
}

// The scoring of a text read as CP866: by the sample extracted from it, the empty one (its two
// spaces) when it has no high byte.
struct Scored {
  ScoreTotals totals;
  std::size_t sample_length;
};

Scored score_as_cp866(const Bytes& text) {
  TextSample sample;
  if (!extract_sample(text.data(), text.size(), sample)) {
    const std::uint8_t empty[] = {' ', ' ', 0};
    return {score_totals(empty), 2};
  }
  return {score_totals(sample.text()), sample.length()};
}

// The text of a state as the score and the guard read it.
Bytes as_cp866(const Bytes& state) {
  return reference_is_utf8_state(state) ? reference_render_cp866(state) : state;
}

struct Model {
  int max_depth;
  const Utf8DetectObserver* observer;
  Utf8SearchState& state;
  std::vector<StepId> path;

  void tell(const ScoreTotals& totals) {
    if (observer != nullptr && observer->scored != nullptr) observer->scored(observer->context, path, totals);
  }

  void keep(Score value) {
    int recodings = 0;
    int utf8_steps = 0;
    for (const StepId step : path) (is_utf8_step(step) ? utf8_steps : recodings)++;
    ClassBest& best = state.best[static_cast<std::size_t>(recodings)][static_cast<std::size_t>(utf8_steps)];
    // The chains come in the order of the search: of equal values the first stays.
    if (best.found && value <= best.value) return;
    best.found = true;
    best.value = value;
    best.chain.length = static_cast<int>(path.size());
    std::copy(path.begin(), path.end(), best.chain.steps.begin());
  }

  int count(bool utf8) const {
    return static_cast<int>(
        std::count_if(path.begin(), path.end(), [utf8](StepId s) { return is_utf8_step(s) == utf8; }));
  }

  // Every extension of the path, which leaves `text`; `part_score` is the score of the state the
  // recodings since the last UTF-8 step (or the input) start from, `part_steps` those recodings.
  void extend(const Bytes& text, Score part_score, int part_steps) {
    const bool utf8 = reference_is_utf8_state(text);
    if (utf8) {
      if (count(true) == MAX_UTF8_STEPS) return;
      for (StepId step = FIRST_UTF8_STEP; step < STEP_COUNT; ++step) {
        Bytes next;
        if (!reference_utf8_step(step, text, next)) continue;
        visit(next, step, part_score, part_steps);
      }
      return;
    }
    if (count(false) == max_depth) return;
    const StepId last = path.empty() ? END_OF_SEQUENCE : path.back();
    for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
      if (last != END_OF_SEQUENCE && !is_utf8_step(last) && r == inverse_recoding(last)) continue;
      Bytes next = text;
      next.push_back(0);
      recode_in_place(next.data(), recode_table(r));
      next.pop_back();
      visit(next, r, part_score, part_steps);
    }
  }

  void visit(const Bytes& text, StepId step, Score part_score, int part_steps) {
    path.push_back(step);
    const bool utf8 = reference_is_utf8_state(text);
    const Scored scored = score_as_cp866(as_cp866(text));
    const Score value = scored.totals.substrings - LEVEL_PENALTY * (static_cast<Score>(path.size()) + 1);
    tell(scored.totals);
    if (utf8 || is_utf8_step(step)) {
      if (observer != nullptr && observer->resampled != nullptr)
        observer->resampled(observer->context, path, scored.sample_length);
      keep(value);
      if (!utf8) {
        // A UTF-8 step left a single-byte state: the recodings from it are counted from it.
        part_score = scored.totals.substrings;
        part_steps = 0;
      }
    } else {
      ++part_steps;
      const Score part_value = scored.totals.substrings - LEVEL_PENALTY * (part_steps + 1);
      if (part_value > part_score + STEP_MARGIN * part_steps) keep(value);
    }
    extend(text, part_score, part_steps);
    path.pop_back();
  }
};

bool holds_other_than_nul(const std::uint8_t* from, const std::uint8_t* end) {
  return std::any_of(from, end, [](std::uint8_t b) { return b != 0; });
}

}  // namespace

bool reference_is_utf8_state(const std::vector<std::uint8_t>& text) {
  bool whole_sequence = false;
  return read_characters(text, whole_sequence).has_value() && whole_sequence;
}

bool reference_utf8_step(StepId step, const std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& out) {
  bool whole_sequence = false;
  const std::optional<std::vector<char32_t>> characters = read_characters(text, whole_sequence);
  if (!characters) return false;
  out.clear();
  for (const char32_t c : *characters) {
    const int byte = page_byte(utf8_step_page(step), c);
    if (byte < 0) return false;
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return true;
}

std::vector<std::uint8_t> reference_render_cp866(const std::vector<std::uint8_t>& text) {
  bool whole_sequence = false;
  const std::vector<char32_t> characters = read_characters(text, whole_sequence).value();
  std::vector<std::uint8_t> out;
  for (const char32_t c : characters) {
    const int byte = c < 0x80 ? static_cast<int>(c) : page_byte(CodePage::ALT, c);
    out.push_back(static_cast<std::uint8_t>(byte < 0 ? '?' : byte));
  }
  return out;
}

Utf8SearchState reference_search_through_utf8(const std::uint8_t* text, std::size_t length, bool utf8_input,
                                              int max_depth, const Utf8DetectObserver* observer) {
  Utf8SearchState state;
  const Bytes input(text, text + length);
  const Scored untouched = score_as_cp866(as_cp866(input));
  (void)utf8_input;  // the input's kind is its own: a UTF-8 state or not
  state.unchanged_score = untouched.totals.substrings;
  state.sample_length = untouched.sample_length;
  Model model{max_depth, observer, state, {}};
  if (observer != nullptr && observer->sampled != nullptr)
    observer->sampled(observer->context, untouched.sample_length);
  model.tell(untouched.totals);
  model.extend(input, untouched.totals.substrings, 0);
  return state;
}

Utf8Detection reference_detect_through_utf8(const std::uint8_t* chunk, std::size_t length, int max_depth,
                                            const Utf8DetectObserver* observer) {
  Utf8Detection detection;
  const std::size_t chunk_length = std::min<std::size_t>(length, CHUNK_SIZE);
  const std::uint8_t* nul = std::find(chunk, chunk + chunk_length, 0);
  const Bytes input(chunk, nul);
  if (std::none_of(input.begin(), input.end(), [](std::uint8_t b) { return b >= 0x80; })) return detection;
  if (holds_other_than_nul(nul, chunk + chunk_length)) {
    detection.verdict = Verdict::BINARY_DATA;
    return detection;
  }
  const bool utf8_input = reference_is_utf8_state(input);
  if (utf8_input) {
    detection.verdict = Verdict::UTF8_TEXT;
    bool whole_sequence = false;
    std::size_t above_ascii = 0;
    std::size_t letters = 0;
    const std::vector<char32_t> characters = read_characters(input, whole_sequence).value();
    for (const char32_t c : characters) {
      if (c < 0x80) continue;
      ++above_ascii;
      if (is_letter(c)) ++letters;
    }
    if (UTF8_LETTER_SHARE * letters < above_ascii) return detection;
  } else {
    const TextSurvey survey = plain_survey(input.data(), input.size());
    const bool pdf = input.size() >= 5 && std::memcmp(input.data(), "%PDF-", 5) == 0;
    if (pdf || survey.pairs.with_ascii_letter > survey.pairs.with_high) return detection;
    detection.verdict = Verdict::NO_RECODING_NEEDED;
  }
  const Utf8SearchState state =
      reference_search_through_utf8(input.data(), input.size(), utf8_input, max_depth, observer);
  detection.sample_length = state.sample_length;
  detection.unchanged_score = state.unchanged_score;
  detection.chain_score = state.unchanged_score;
  const Score untouched = state.unchanged_score;
  const Bytes untouched_text = as_cp866(input);
  const Runs untouched_runs = plain_survey(untouched_text.data(), untouched_text.size()).runs;
  const bool untouched_reads = is_readable(untouched_runs);
  detection.reads_as_cp866 = untouched_reads && !utf8_input;

  // Each class's kept chain, judged; the winner the largest charged value, then the shorter, then
  // the first in the order of the search (the lower step id where two chains part).
  const ClassBest* winner = nullptr;
  Score winner_charged = 0;
  Bytes winner_text;
  for (const auto& row : state.best) {
    for (const ClassBest& best : row) {
      if (!best.found || best.value <= untouched) continue;
      const Score charged =
          best.value - RECODING_CHARGE * best.chain.recodings() - UTF8_STEP_CHARGE * best.chain.utf8_steps();
      if (charged <= untouched) continue;
      Bytes text = input;
      for (const StepId step : best.chain.view()) {
        Bytes next = text;
        if (is_utf8_step(step)) {
          const bool applied = reference_utf8_step(step, text, next);
          if (!applied) throw std::logic_error("a kept chain that does not apply");
        } else {
          next.push_back(0);
          recode_in_place(next.data(), recode_table(step));
          next.pop_back();
        }
        text = next;
      }
      const Bytes read = as_cp866(text);
      const TextSurvey result = plain_survey(read.data(), read.size());
      if (!is_readable(result.runs) || result.pairs.with_ascii_letter > result.pairs.with_high) continue;
      if (untouched_reads) {
        if (charged <= untouched + READABLE_MARGIN) continue;
        const bool more_good =
            result.runs.good > untouched_runs.good && result.runs.bad <= untouched_runs.bad;
        const bool capitals = result.runs.good == untouched_runs.good &&
                              result.runs.bad <= untouched_runs.bad && charged - untouched > CAPITALS_GAIN;
        if (!more_good && !capitals) continue;
      }
      bool better = winner == nullptr || charged > winner_charged;
      if (winner != nullptr && charged == winner_charged) {
        const auto x = best.chain.view();
        const auto y = winner->chain.view();
        better = best.chain.length < winner->chain.length ||
                 (best.chain.length == winner->chain.length &&
                  std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()));
      }
      if (!better) continue;
      winner = &best;
      winner_charged = charged;
      winner_text = text;
    }
  }
  if (winner == nullptr) return detection;
  detection.verdict = Verdict::CHAIN_FOUND;
  detection.chain = winner->chain;
  detection.leaves_utf8 = reference_is_utf8_state(winner_text);
  detection.chain_score = winner->value;
  return detection;
}

}  // namespace ruskod
