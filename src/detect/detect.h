// The detection stage: the recoding chain of a file, chosen from its first chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "detect/sample.h"
#include "detect/search/search.h"

namespace ruskod {

// A file is examined and converted in chunks of this many bytes; detection
// looks at the first one only.
inline constexpr std::size_t CHUNK_SIZE = 25000;

enum class Verdict {
  NO_RUSSIAN_TEXT,     // no high byte before the first NUL
  BINARY_DATA,         // a NUL followed by more than NULs: no text at all
  UTF8_TEXT,           // well-formed UTF-8 before the first NUL
  NO_RECODING_NEEDED,  // the untouched text reads best
  CHAIN_FOUND,         // a chain of one or more recodings reads best
};

// What detection chose for one chunk.
struct Detection {
  Verdict verdict = Verdict::NO_RUSSIAN_TEXT;
  RecodeSequence chain{};         // best[]: entry 0 and the entry after the last step are END_OF_SEQUENCE
  std::size_t sample_length = 0;  // characters of the sample searched, both spaces included; 0 when none was
  Score unchanged_score = 0;      // of the sample searched, untouched
  Score chain_score = 0;          // of the chain taken, less its level penalty; unchanged_score for none
  // The untouched text reads as CP866 (the guard's is_readable of its runs); false for every kind
  // of text settled before the guard looks (no high byte, binary data, UTF-8, a PDF, Latin text).
  bool reads_as_cp866 = false;
};

// Told what detection does: for a trace, the sample's length before the
// search starts, then every scoring of the search; and how far a long search
// has come (see SearchObserver). Any of them may be left out.
struct DetectObserver {
  void (*sampled)(void* context, std::size_t sample_length) = nullptr;
  void (*scored)(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) = nullptr;
  void* context = nullptr;
  void (*progress)(void* context, std::uint64_t tried, std::uint64_t total) = nullptr;
};

// What detection works in, kept from one file to the next by whoever detects many (the run): the
// sample, extracted only from a chunk longer than its limit, the search's buffers, and a copy of
// the chunk for the guard. A caller that keeps none gets fresh ones for each call.
struct DetectBuffers {
  TextSample sample;
  SearchBuffers search;
  std::vector<std::uint8_t> recoded;  // the chunk as a chain would leave it, for the guard to read
};

// Chooses the chain of up to `max_depth` recodings for the first chunk of a
// file, its first `length` bytes (at most CHUNK_SIZE of them are looked at).
// Binary data, UTF-8 text, PDFs and Latin text get no chain and are not
// searched: any chain would turn them into garbage. Nor does a text that
// already reads as CP866, unless one recoding clearly improves it; and a chain
// is taken only when its text reads, the shortest unless a longer one is
// better by more than STEP_MARGIN a step.
Detection detect_chain(const std::uint8_t* chunk, std::size_t length, int max_depth,
                       const DetectObserver* observer = nullptr, DetectBuffers* buffers = nullptr);

// True when a text so detected is written as UTF-8 by the meaning of its bytes (-u): a chain was
// taken, or none was and the text reads as CP866. Any other text is left as it is, so that
// nothing that could not be read is turned into UTF-8.
constexpr bool written_as_utf8(const Detection& detection) {
  return detection.verdict == Verdict::CHAIN_FOUND ||
         (detection.verdict == Verdict::NO_RECODING_NEEDED && detection.reads_as_cp866);
}

// The recodings of `detection`'s chain, in order.
std::span<const RecodeId> chain_steps(const Detection& detection);

}  // namespace ruskod
