// The detection stage: the recoding chain of a file, chosen from its first chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "detect/sample.h"
#include "detect/search/search.h"

namespace ruskod {

// Detection looks at a file's first this many bytes, its first chunk, and at
// nothing after them; the run reads and converts the whole file in blocks of
// its own size with the chain found there.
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
  RecodeSequence chain{};         // as the search keeps it; read by chain_steps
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

// The recodings of a chain as the search keeps it (entry 0 and the entry after the last step
// END_OF_SEQUENCE), in order: the one reader of that form outside the search.
std::span<const RecodeId> sequence_steps(const RecodeSequence& sequence);

// The recodings of `detection`'s chain, in order; none unless a chain was found.
std::span<const RecodeId> chain_steps(const Detection& detection);

// The words a report line gives `verdict` after the file's name and ": ", a string literal (so
// NUL-terminated), the command's and the library's alike: for CHAIN_FOUND those before the
// chain, whose recodings follow, each with one space after it.
std::string_view report_phrase(Verdict verdict);

// The note that ends the report line of a text written as UTF-8, after one space: the command's
// under -u and the library's alike, a string literal.
inline constexpr std::string_view WRITTEN_AS_UTF8_NOTE = "(written as UTF-8)";

}  // namespace ruskod
