// The detection stage: sample the first chunk, search, and hand back the choice.
#include "detect/detect.h"

#include <algorithm>
#include <cassert>

#include "detect/text_kind.h"

namespace ruskod {
namespace {

// Condenses the sample of the chunk's first `text_length` bytes, which hold no NUL, into `work`
// for the search, and returns its length, 0 when there is none. A text no longer than the sample's
// limit is condensed straight from its bytes, as the limit cuts none of it. A longer one is
// collected first; between its two spaces the sample is then a text whose sample it is itself,
// as each of its words starts with a high byte and ends at a space.
std::size_t condense_chunk(const std::uint8_t* chunk, std::size_t text_length, DetectBuffers& work) {
  if (text_length <= SAMPLE_LIMIT) return condense_for_search(work.search, chunk, text_length);
  if (!extract_sample(chunk, text_length, work.sample)) return 0;
  const std::size_t length = condense_for_search(work.search, work.sample.text() + 1, work.sample.length() - 2);
  assert(length == work.sample.length());
  return length;
}

}  // namespace

Detection detect_chain(const std::uint8_t* chunk, std::size_t length, int max_depth,
                       const DetectObserver* observer, DetectBuffers* buffers) {
  Detection detection;
  detection.chain.fill(END_OF_SEQUENCE);
  DetectBuffers own;
  DetectBuffers& work = buffers != nullptr ? *buffers : own;
  const std::size_t chunk_length = std::min(length, CHUNK_SIZE);
  const std::size_t sample_length = condense_chunk(chunk, length_before_nul(chunk, chunk_length), work);
  if (sample_length == 0) return detection;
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
  detection.sample_length = sample_length;
  SearchObserver search_observer;
  if (observer != nullptr) {
    if (observer->sampled != nullptr) observer->sampled(observer->context, sample_length);
    search_observer = {observer->scored, observer->context, observer->progress};
  }
  // The score to beat is the untouched sample's, so that it and every
  // candidate are measured on the same text: scoring the whole chunk instead
  // would charge it for every run of spaces the sample has already dropped.
  const SearchState state = search_condensed(work.search, max_depth, observer != nullptr ? &search_observer : nullptr);
  detection.chain = state.best;
  detection.verdict = state.best[1] == END_OF_SEQUENCE ? Verdict::NO_RECODING_NEEDED : Verdict::CHAIN_FOUND;
  return detection;
}

std::span<const RecodeId> chain_steps(const Detection& detection) {
  std::size_t length = 0;
  while (detection.chain[length + 1] != END_OF_SEQUENCE) ++length;
  return {&detection.chain[1], length};
}

}  // namespace ruskod
