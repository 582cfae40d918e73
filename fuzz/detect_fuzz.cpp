// Fuzz target: arbitrary first chunks through the detection path (sample,
// score, search at depths 1 to 3, detect_and_report) and the conversion that
// follows it, checked against what must hold for every text.
//
// Input: the first byte chooses the deepest search (1 + byte % 3, lowered for
// long samples by bounded_depth) and, with its top bit, the verbose trace; the rest is the chunk, cut at CHUNK_SIZE bytes.
// Each chunk is examined as it is, NUL bytes and all, and once more with its
// NUL bytes dropped, so that detection also sees what lies past them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "detect/detect.h"
#include "detect/sample.h"
#include "detect/score.h"
#include "detect/search/search.h"
#include "detect/text_kind.h"
#include "fuzz_check.h"
#include "recode/recode.h"
#include "run/report.h"
#include "run/stream_system.h"
#include "search_bound.h"

namespace {

using namespace ruskod;

void check(bool condition, const char* what) { ruskod::check(condition, "detect_fuzz", what); }

// The length of `chain` (entries from 1 until END_OF_SEQUENCE), after checking
// that it is well formed: known recodings, no step followed by its inverse.
int check_chain(const RecodeSequence& chain, int max_depth) {
  check(chain[0] == END_OF_SEQUENCE, "best[0] is not the end mark");
  int length = 0;
  while (chain[length + 1] != END_OF_SEQUENCE) {
    ++length;
    check(length <= max_depth, "the chain is longer than the depth allows");
    check(chain[length] >= 0 && chain[length] < RECODE_COUNT, "the chain holds an unknown recoding");
    if (length > 1) check(chain[length] != inverse_recoding(chain[length - 1]), "a step is followed by its inverse");
  }
  return length;
}

// The byte that `chain` makes of `b`, one table after another.
std::uint8_t apply_chain(const RecodeSequence& chain, std::uint8_t b) {
  for (int k = 1; chain[k] != END_OF_SEQUENCE; ++k) {
    if (b >= 0x80) b = recode_table(chain[k])[b - 0x80];
  }
  return b;
}

void check_sample(const std::uint8_t* chunk, const std::optional<TextSample>& sample) {
  bool high_before_nul = false;
  for (const std::uint8_t* p = chunk; *p != 0; ++p) high_before_nul = high_before_nul || *p >= 0x80;
  check(sample.has_value() == high_before_nul, "a sample exists exactly when a high byte comes before the NUL");
  if (!sample) return;
  const std::vector<std::uint8_t>& s = sample->bytes;
  check(s.size() >= 4 && s.size() <= SAMPLE_LIMIT + 3, "the sample's size is out of bounds");
  check(s.front() == ' ' && s[s.size() - 2] == ' ' && s.back() == 0, "the sample is not framed by spaces and a NUL");
  check(s[1] >= 0x80, "the sample's first character is not a high byte");
  for (std::size_t i = 0; i + 1 < s.size(); ++i) check(s[i] != 0, "the sample holds a NUL");
}

// The real streams: the trace goes to standard error, which run.sh discards.
ruskod::SystemStreamState stream_state;
const ruskod::StreamSystem streams = ruskod::system_streams(stream_state);

void examine(std::vector<std::uint8_t> chunk, int requested_depth, bool verbose) {
  const std::size_t length = chunk.size();
  chunk.push_back(0);
  const std::optional<TextSample> sample = extract_sample(chunk.data(), length);
  check_sample(chunk.data(), sample);
  const int max_depth = sample ? bounded_depth(requested_depth, sample->length()) : requested_depth;
  score_text(chunk.data());

  if (sample) {
    const Score baseline = score_text(sample->text());
    for (int depth = 1; depth <= max_depth; ++depth) {
      const SearchState state = search_recodings(sample->text(), depth);
      const int steps = check_chain(state.best, depth);
      if (steps == 0) {
        check(state.best_score == baseline, "no chain was chosen, yet the score to beat moved");
      } else {
        // The chosen chain's own score, recomputed from scratch, is the best score.
        TextSample recoded = *sample;
        for (int k = 1; k <= steps; ++k) recode_in_place(recoded.text(), recode_table(state.best[k]));
        check(score_text(recoded.text()) - LEVEL_PENALTY * (steps + 1) == state.best_score,
              "the best score is not the score of the best chain");
        check(state.best_score > baseline, "a chain was chosen that does not beat the untouched sample");
      }
    }
  }

  RunOptions options;
  options.max_depth = max_depth;
  options.verbose = verbose;
  options.quiet = !verbose;
  CompositeTable composite;
  reset_composite(composite);
  const Detection reported = detect_and_report(streams, "fuzz", chunk.data(), length, options, composite);
  // Binary data and UTF-8 text get no search, and the table stays the identity.
  const TextKind kind = sample ? classify_text(chunk.data(), length) : TextKind::SINGLE_BYTE;
  const bool searched = reported.verdict == Verdict::NO_RECODING_NEEDED || reported.verdict == Verdict::CHAIN_FOUND;
  check(searched == (sample.has_value() && kind == TextKind::SINGLE_BYTE),
        "detect_and_report searched what it should have left alone, or the reverse");
  check((reported.verdict != Verdict::NO_RUSSIAN_TEXT) == sample.has_value(),
        "detect_and_report and extract_sample disagree");
  const RecodeSequence chain = reported.chain;
  check_chain(chain, max_depth);

  check(composite.bytes[128] == 0, "the composite table lost its NUL");
  for (int k = 0; k < 128; ++k) {
    check(composite.bytes[k] >= 0x80, "the composite table maps a high byte below 0x80");
    check(composite.bytes[k] == apply_chain(chain, static_cast<std::uint8_t>(0x80 + k)),
          "the composite table differs from the chain applied step by step");
  }

  std::vector<std::uint8_t> converted(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(length));
  recode_buffer(converted.data(), converted.size(), composite);
  check(converted.size() == length, "the conversion changed the length");
  for (std::size_t i = 0; i < length; ++i) {
    if (chunk[i] < 0x80) {
      check(converted[i] == chunk[i], "the conversion changed a byte below 0x80");
    } else {
      check(converted[i] == apply_chain(chain, chunk[i]), "the conversion differs from the chain");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keep_report_stream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const int max_depth = 1 + data[0] % 3;
  const bool verbose = (data[0] & 0x80) != 0;
  const std::size_t length = std::min(size - 1, CHUNK_SIZE);
  const std::vector<std::uint8_t> chunk(data + 1, data + 1 + length);
  examine(chunk, max_depth, verbose);

  std::vector<std::uint8_t> without_nul;
  for (std::uint8_t b : chunk) {
    if (b != 0) without_nul.push_back(b);
  }
  if (without_nul.size() != chunk.size()) examine(without_nul, max_depth, verbose);
  return 0;
}
