// The detection stage: sample the first chunk, search, and hand back the choice.
#include "detect/detect.h"

#include <algorithm>
#include <cassert>

#include "detect/guard.h"
#include "detect/text_kind.h"
#include "recode/recode.h"

namespace ruskod {
namespace {

// Condenses the sample of the chunk's first `text_length` bytes, which hold no NUL, into `work`
// for the search, and returns its length, 0 when there is none. A text no longer than the sample's
// limit is condensed straight from its bytes, as the limit cuts none of it. A longer one is
// extracted first; between its two spaces the sample is then a text whose sample it is itself,
// as each of its words starts with a high byte and ends at a space.
std::size_t condense_chunk(const std::uint8_t* chunk, std::size_t text_length, DetectBuffers& work) {
  if (text_length <= SAMPLE_LIMIT) return condense_sample(work.search, chunk, text_length);
  if (!extract_sample(chunk, text_length, work.sample)) return 0;
  const std::size_t length = condense_sample(work.search, work.sample.text() + 1, work.sample.length() - 2);
  assert(length == work.sample.length());
  return length;
}

// The runs of the `length` bytes at `text` as recoded by `chain`, recoded into `work`'s copy. A
// chain that the search finds best nearly always reads: counting them only as far as it takes to
// tell that they do not, as a survey does, would cost more than it saves.
Runs runs_through(const std::uint8_t* text, std::size_t length, const RecodeSequence& chain,
                  DetectBuffers& work) {
  CompositeTable composite;
  reset_composite(composite);
  for (const RecodeId id : sequence_steps(chain)) compose_recoding(composite, id);
  work.recoded.assign(text, text + length);
  recode_buffer(work.recoded.data(), length, composite);
  return count_runs(work.recoded.data(), length);
}

// Whether the text, its sample condensed into `work`, goes on to the search. A text that already
// reads as CP866 stays as it is, unless one recoding clearly and readably improves it: the best
// single recoding beats the untouched sample by more than STEP_MARGIN, reads, has more good runs
// and no more bad ones.
bool worth_searching(const std::uint8_t* text, std::size_t length, const Runs& untouched,
                     DetectBuffers& work) {
  if (!is_readable(untouched)) return true;
  const SearchState single = search_recodings(work.search, 1);
  const RecodeSequence& chain = single.best_of_length[1];
  if (sequence_steps(chain).empty()) return false;
  const Runs recoded = runs_through(text, length, chain, work);
  return is_readable(recoded) && recoded.good > untouched.good && recoded.bad <= untouched.bad;
}

// The length of the chain to take from the search's best of each length, 0 for none: of the
// chains that beat the untouched sample and read as Russian, the shortest, unless a longer one
// is better by more than STEP_MARGIN for each step it has.
int shortest_readable_length(const std::uint8_t* text, std::size_t length, const SearchState& state,
                             int max_depth, DetectBuffers& work) {
  int taken = 0;
  Score value_taken = state.unchanged_score;
  for (int steps = 1; steps <= max_depth; ++steps) {
    const auto at = static_cast<std::size_t>(steps);
    const RecodeSequence& chain = state.best_of_length[at];
    if (sequence_steps(chain).empty()) continue;
    const Score value = state.score_of_length[at];
    const Score margin_value = value - STEP_MARGIN * steps;
    if (value > state.unchanged_score && margin_value > value_taken &&
        is_readable(runs_through(text, length, chain, work))) {
      taken = steps;
      value_taken = margin_value;
    }
  }
  return taken;
}

}  // namespace

Detection detect_chain(const std::uint8_t* chunk, std::size_t length, int max_depth,
                       const DetectObserver* observer, DetectBuffers* buffers) {
  Detection detection;
  detection.chain.fill(END_OF_SEQUENCE);
  const std::size_t chunk_length = std::min(length, CHUNK_SIZE);
  const std::size_t text_length = length_before_nul(chunk, chunk_length);
  // Only whether the untouched runs read matters unless they do (worth_searching), which is all a
  // survey counts them for.
  const TextSurvey survey = survey_text(chunk, text_length);
  if (!survey.has_high) return detection;
  switch (classify_text(chunk, chunk_length)) {
    case TextKind::BINARY_DATA:
      detection.verdict = Verdict::BINARY_DATA;
      return detection;
    case TextKind::UTF8_TEXT:
      detection.verdict = Verdict::UTF8_TEXT;
      return detection;
    case TextKind::SINGLE_BYTE:
      break;
  }
  // A PDF's high bytes, and the accents and quotes of Latin text, are no Russian letters in any
  // code page: a chain would only turn them into some.
  if (is_pdf_start(chunk, text_length) || is_latin_text(survey.pairs)) return detection;
  detection.reads_as_cp866 = is_readable(survey.runs);
  DetectBuffers own;
  DetectBuffers& work = buffers != nullptr ? *buffers : own;
  const std::size_t sample_length = condense_chunk(chunk, text_length, work);
  assert(sample_length > 0);  // the text holds a high byte
  detection.verdict = Verdict::NO_RECODING_NEEDED;
  if (!worth_searching(chunk, text_length, survey.runs, work)) return detection;
  detection.sample_length = sample_length;
  SearchObserver search_observer;
  if (observer != nullptr) {
    if (observer->sampled != nullptr) observer->sampled(observer->context, sample_length);
    search_observer = {observer->scored, observer->context, observer->progress};
  }
  // The score to beat is the untouched sample's, so that it and every
  // candidate are measured on the same text: scoring the whole chunk instead
  // would charge it for every run of spaces the sample has already dropped.
  const SearchState state =
      search_recodings(work.search, max_depth, observer != nullptr ? &search_observer : nullptr);
  const int length_taken = shortest_readable_length(chunk, text_length, state, max_depth, work);
  detection.unchanged_score = state.unchanged_score;
  detection.chain_score = state.unchanged_score;
  if (length_taken == 0) return detection;
  detection.chain = state.best_of_length[static_cast<std::size_t>(length_taken)];
  detection.chain_score = state.score_of_length[static_cast<std::size_t>(length_taken)];
  detection.verdict = Verdict::CHAIN_FOUND;
  return detection;
}

std::span<const RecodeId> sequence_steps(const RecodeSequence& sequence) {
  std::size_t length = 0;
  while (sequence[length + 1] != END_OF_SEQUENCE) ++length;
  return {&sequence[1], length};
}

std::span<const RecodeId> chain_steps(const Detection& detection) {
  if (detection.verdict != Verdict::CHAIN_FOUND) return {};
  return sequence_steps(detection.chain);
}

std::string_view report_phrase(Verdict verdict) {
  switch (verdict) {
    case Verdict::NO_RUSSIAN_TEXT:
      return "no Russian text found";
    case Verdict::BINARY_DATA:
      return "binary data, left unchanged";
    case Verdict::UTF8_TEXT:
      return "UTF-8 text, left unchanged";
    case Verdict::NO_RECODING_NEEDED:
      return "no recoding seems to be necessary";
    case Verdict::CHAIN_FOUND:
      break;
  }
  return "the decoding sequence seems to be: ";
}

}  // namespace ruskod
