// The detection stage: sample the first chunk, search, and hand back the choice.
#include "detect/detect.h"

#include <algorithm>

#include "detect/text_kind.h"

namespace ruskod {

Detection detect_chain(const std::uint8_t* chunk, std::size_t length, int max_depth,
                       const DetectObserver* observer, DetectBuffers* buffers) {
  Detection detection;
  detection.chain.fill(END_OF_SEQUENCE);
  DetectBuffers own;
  DetectBuffers& work = buffers != nullptr ? *buffers : own;
  const TextSample* const sample = &work.sample;
  if (!extract_sample(chunk, std::min(length, CHUNK_SIZE), work.sample)) return detection;
  switch (classify_text(chunk, std::min(length, CHUNK_SIZE))) {
    case TextKind::BINARY_DATA:
      detection.verdict = Verdict::BINARY_DATA;
      return detection;
    case TextKind::UTF8_TEXT:
      detection.verdict = Verdict::UTF8_TEXT;
      return detection;
    case TextKind::SINGLE_BYTE:
      break;
  }
  detection.sample_length = sample->length();
  SearchObserver search_observer;
  if (observer != nullptr) {
    if (observer->sampled != nullptr) observer->sampled(observer->context, sample->length());
    search_observer = {observer->scored, observer->context, observer->progress};
  }
  // The score to beat is the untouched sample's, so that it and every
  // candidate are measured on the same text: scoring the whole chunk instead
  // would charge it for every run of spaces the sample has already dropped.
  const SearchState state = search_recodings(work.search, sample->text(), max_depth,
                                             observer != nullptr ? &search_observer : nullptr);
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
