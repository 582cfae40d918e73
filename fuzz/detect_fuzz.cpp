// Fuzz target: a first chunk through the detection the command runs on each
// file (detect_and_report: sample, text kind, search, report line, -v trace,
// composite table) and the conversion that follows, checked against what must
// hold for every text.
//
// Input: a control byte, then the chunk (cut at CHUNK_SIZE bytes). Bits 0
// and 1 of the control byte both set ask for depth 2, the program's own,
// rather than 1; bits 2 to 4 all set for the -v trace; bit 5 drops the
// chunk's NUL bytes, so that detection also sees what lies past them. Under
// the sanitizers a search of depth 2 costs five of depth 1 and the trace as
// much again, so they are asked for by two and three bits: a quarter and an
// eighth of the inputs.
//
// Built as fuzz_detect_full (RUSKOD_FUZZ_FULL_CHUNK), the chunk is repeated
// up to a whole CHUNK_SIZE bytes and searched at depth 2, as the program
// searches the first chunk of a long file, and the chain found is checked
// with the plain scorer however long the sample.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chains.h"
#include "detect/detect.h"
#include "detect/sample.h"
#include "reference/plain_score.h"
#include "detect/text_kind.h"
#include "fakes/memory_file_system.h"
#include "fuzz_check.h"
#include "recode/recode.h"
#include "reference/plain_guard.h"
#include "reference/plain_recode.h"
#include "reference/reference_search.h"
#include "run/report.h"
#include "support/sample_search.h"

namespace {

using namespace ruskod;

// The longest sample that the plain scorer checks the chain found on: it
// rescans the sample for each weighted word, which for long samples costs
// more than the rest of an input; they are the full-chunk target's part.
#ifdef RUSKOD_FUZZ_FULL_CHUNK
constexpr const char* TARGET = "detect_full_fuzz";
constexpr std::size_t PLAIN_SCORE_LONGEST = SAMPLE_LIMIT + 2;
#else
constexpr const char* TARGET = "detect_fuzz";
constexpr std::size_t PLAIN_SCORE_LONGEST = 256;
#endif
// The longest sample whose chain is held to the literal search's best of each length, at depth 1
// (at depth 2 the literal search would cost more than all the rest of an input).
constexpr std::size_t LITERAL_LONGEST = 256;

void check(bool condition, const char* what) { ruskod::check(condition, TARGET, what); }

void check_sample(const std::vector<std::uint8_t>& chunk, const std::optional<TextSample>& sample) {
  const std::size_t text_length = length_before_nul(chunk.data(), chunk.size());
  bool high = false;
  for (std::size_t i = 0; i < text_length; ++i) high = high || chunk[i] >= 0x80;
  check(sample.has_value() == high, "a sample exists exactly when a high byte comes before the first NUL");
  if (!sample) return;
  const std::vector<std::uint8_t>& s = sample->bytes;
  check(s.size() >= 4 && s.size() <= SAMPLE_LIMIT + 3, "the sample's size is out of bounds");
  check(s.front() == ' ' && s[s.size() - 2] == ' ' && s.back() == 0,
        "the sample is not framed by spaces and a NUL");
  check(s[1] >= 0x80, "the sample's first character is not a high byte");
  for (std::size_t i = 0; i + 1 < s.size(); ++i) check(s[i] != 0, "the sample holds a NUL");
}

// The guard's rules on the plain counts of tests/reference.
using PlainRuns = Runs;
PlainRuns plain_runs(const std::vector<std::uint8_t>& text) { return plain_survey(text.data(), text.size()).runs; }

bool plain_latin(const std::vector<std::uint8_t>& text) {
  const HighPairs pairs = plain_survey(text.data(), text.size()).pairs;
  return pairs.with_ascii_letter > pairs.with_high;
}

bool plain_readable(const PlainRuns& runs) { return runs.good >= 1 && 16 * runs.bad <= runs.good; }

std::vector<std::uint8_t> through(std::vector<std::uint8_t> text, std::span<const RecodeId> steps) {
  for (std::uint8_t& b : text) {
    if (b >= 0x80) b = apply_steps(steps, b);
  }
  return text;
}

// Whether a text that reads as CP866 goes on to the search: the first of the single recodings
// with the highest value beats the untouched sample by more than STEP_MARGIN, and its text reads,
// with more good runs and no more bad ones.
bool plain_single_step_improves(const TextSample& sample, const std::vector<std::uint8_t>& text) {
  const Score untouched = score_text(sample.text());
  Score best = 0;
  RecodeId best_id = END_OF_SEQUENCE;
  for (RecodeId r = 0; r < RECODE_COUNT; ++r) {
    TextSample recoded = sample;
    recode_in_place(recoded.text(), recode_table(r));
    const Score value = score_text(recoded.text()) - 2 * LEVEL_PENALTY;
    if (best_id == END_OF_SEQUENCE || value > best) {
      best = value;
      best_id = r;
    }
  }
  if (best - STEP_MARGIN <= untouched) return false;
  const PlainRuns before = plain_runs(text);
  const PlainRuns after = plain_runs(through(text, std::span<const RecodeId>(&best_id, 1)));
  return plain_readable(after) && after.good > before.good && after.bad <= before.bad;
}

// The chain the guard takes from the literal search's best of each length: the shortest that
// beats the untouched sample and reads, unless a longer one is better by STEP_MARGIN a step.
std::vector<RecodeId> plain_chain_taken(const SearchState& literal, const std::vector<std::uint8_t>& text,
                                        int depth) {
  std::vector<RecodeId> taken;
  Score value_taken = literal.unchanged_score;
  for (int length = 1; length <= depth; ++length) {
    const Score value = literal.score_of_length[static_cast<std::size_t>(length)];
    const std::span<const RecodeId> chain(&literal.best_of_length[static_cast<std::size_t>(length)][1],
                                          static_cast<std::size_t>(length));
    if (value > literal.unchanged_score && value - STEP_MARGIN * length > value_taken &&
        plain_readable(plain_runs(through(text, chain)))) {
      taken.assign(chain.begin(), chain.end());
      value_taken = value - STEP_MARGIN * length;
    }
  }
  return taken;
}

// The number of chains a search of depth `depth` tries.
std::size_t candidate_count(int depth) {
  std::size_t count = 0;
  std::size_t at_level = RECODE_COUNT;
  for (int level = 1; level <= depth; ++level, at_level *= RECODE_COUNT - 1) count += at_level;
  return count;
}

// How the trace line of each chain starts, in the order searched.
const std::vector<std::string>& trace_prefixes(int depth) {
  static const std::array<std::vector<std::string>, 2> prefixes = [] {
    std::array<std::vector<std::string>, 2> all;
    for (int d = 1; d <= 2; ++d) {
      for (const std::vector<RecodeId>& chain : chains_in_search_order(d)) {
        std::string prefix = "Trying: ";
        for (const RecodeId id : chain) prefix += std::string(recode_name(id)) + ", ";
        all[static_cast<std::size_t>(d - 1)].push_back(prefix + "weight: d = ");
      }
    }
    return all;
  }();
  return prefixes[static_cast<std::size_t>(depth - 1)];
}

// The -v trace: the sample's line, the untouched sample's weights, then one
// line per chain in the order searched, then the report line.
void check_trace(const std::string& messages, std::size_t sample_length, int depth,
                 const std::string& report) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < messages.size();) {
    const std::size_t end = messages.find('\n', start);
    check(end != std::string::npos, "a message does not end its line");
    lines.push_back(messages.substr(start, end + 1 - start));
    start = end + 1;
  }
  const std::vector<std::string>& prefixes = trace_prefixes(depth);
  check(prefixes.size() == candidate_count(depth), "the search order lists the wrong number of chains");
  check(lines.size() == prefixes.size() + 3, "the trace does not have a line for each chain tried");
  check(lines[0] == "Sample of " + std::to_string(sample_length) + " bytes read from file fuzz\n",
        "the trace does not start with the sample's length");
  check(lines[1].starts_with("weight: d = "), "the untouched sample's line is not a weight line");
  for (std::size_t k = 0; k < prefixes.size(); ++k) {
    check(lines[k + 2].starts_with(prefixes[k]), "a trace line names another chain than the one tried");
  }
  check(lines.back() == report, "the trace does not end with the report line");
}

void examine(const std::vector<std::uint8_t>& chunk, int depth, bool verbose) {
  const std::optional<TextSample> sample = test::extract_sample(chunk.data(), chunk.size());
  check_sample(chunk, sample);
  const TextKind kind = sample ? classify_text(chunk.data(), chunk.size()) : TextKind::SINGLE_BYTE;

  // The trace goes to the fake's standard error, which is no terminal: no progress line.
  test::MemoryFileSystem streams;
  const std::string& messages = streams.messages();
  RunOptions options;
  options.max_depth = depth;
  options.verbose = verbose;
  CompositeTable composite;
  reset_composite(composite);
  const Detection detection =
      detect_and_report(streams.system(), "fuzz", chunk.data(), chunk.size(), options, composite);

  const std::vector<std::uint8_t> text(chunk.begin(),
                                       chunk.begin() + static_cast<std::ptrdiff_t>(length_before_nul(chunk.data(), chunk.size())));
  static constexpr std::uint8_t PDF_START[] = {'%', 'P', 'D', 'F', '-'};
  const bool single_byte = sample && kind == TextKind::SINGLE_BYTE;
  const bool not_russian = single_byte && ((text.size() >= 5 && std::equal(PDF_START, PDF_START + 5, text.begin())) ||
                                           plain_latin(text));
  check((detection.verdict == Verdict::NO_RUSSIAN_TEXT) == (!sample || not_russian),
        "no Russian text reported otherwise than for no sample, a PDF or Latin text");
  check((detection.verdict == Verdict::BINARY_DATA) == (sample && kind == TextKind::BINARY_DATA),
        "binary data reported for a chunk that is none, or the reverse");
  check((detection.verdict == Verdict::UTF8_TEXT) == (sample && kind == TextKind::UTF8_TEXT),
        "UTF-8 text reported for a chunk that is none, or the reverse");
  const bool searched = detection.sample_length != 0;
  check(!searched || detection.sample_length == sample->length(), "the detection reports another sample length");
  check(!searched || (single_byte && !not_russian), "a text was searched that the guard keeps from the search");
  if (single_byte && !not_russian && sample->length() <= PLAIN_SCORE_LONGEST) {
    check(searched == (!plain_readable(plain_runs(text)) || plain_single_step_improves(*sample, text)),
          "the search ran where the guard stops it, or the reverse");
  }
  check(searched || detection.verdict != Verdict::CHAIN_FOUND, "a chain was found without a search");
  const std::span<const RecodeId> steps = checked_steps(detection.chain, depth, TARGET);
  if (!steps.empty()) {
    check(plain_readable(plain_runs(through(text, steps))), "the chain found does not make the text read");
  }
  if (searched && depth == 1 && sample->length() <= LITERAL_LONGEST) {
    const std::vector<RecodeId> taken =
        plain_chain_taken(reference_search_recodings(sample->text(), depth), text, depth);
    check(std::equal(steps.begin(), steps.end(), taken.begin(), taken.end()),
          "the chain is not the shortest readable one of the literal search's best of each length");
  }
  check((detection.verdict == Verdict::CHAIN_FOUND) == !steps.empty(),
        "a chain is found exactly when it has steps");
  check(chain_steps(detection).size() == steps.size(), "chain_steps disagrees with the chain");

  const std::string report = report_line("fuzz", detection);
  if (verbose && searched) {
    check_trace(messages, sample->length(), depth, report);
  } else {
    check(messages == report, "the messages are not the report line alone");
  }

  // The chain found reads better under the plain scorer than the untouched
  // sample, by more than the penalty and the margin for its length.
  if (!steps.empty() && sample->length() <= PLAIN_SCORE_LONGEST) {
    TextSample recoded = *sample;
    for (const RecodeId id : steps) recode_in_place(recoded.text(), recode_table(id));
    const Score penalty = (LEVEL_PENALTY + STEP_MARGIN) * static_cast<Score>(steps.size()) + LEVEL_PENALTY;
    check(score_text(recoded.text()) - penalty > score_text(sample->text()),
          "the chain found does not beat the untouched sample under the plain scorer");
  }

  check(composite.bytes[128] == 0, "the composite table lost its NUL");
  for (int k = 0; k < 128; ++k) {
    check(composite.bytes[k] == apply_steps(steps, static_cast<std::uint8_t>(0x80 + k)),
          "the composite table differs from the chain applied step by step");
  }
  // The conversion keeps the length and every byte below 0x80, and sends each
  // high byte through the chain's tables one after another.
  std::vector<std::uint8_t> converted = chunk;
  recode_buffer(converted.data(), converted.size(), composite);
  std::array<std::uint8_t, 256> byte_by_byte;
  for (int b = 0; b < 256; ++b)
    byte_by_byte[b] =
        b < 0x80 ? static_cast<std::uint8_t>(b) : apply_steps(steps, static_cast<std::uint8_t>(b));
  std::vector<std::uint8_t> expected = chunk;
  for (std::uint8_t& b : expected) b = byte_by_byte[b];
  check(converted == expected, "the conversion differs from the chain applied byte by byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::uint8_t control = data[0];
  const bool verbose = (control & 0x1C) == 0x1C;
  std::vector<std::uint8_t> chunk;
  for (std::size_t i = 1; i < size && chunk.size() < CHUNK_SIZE; ++i) {
    if ((control & 0x20) == 0 || data[i] != 0) chunk.push_back(data[i]);
  }
#ifdef RUSKOD_FUZZ_FULL_CHUNK
  if (chunk.empty()) return -1;
  for (std::size_t i = 0; chunk.size() < CHUNK_SIZE; ++i) chunk.push_back(chunk[i]);
  const int depth = DEFAULT_DEPTH;
#else
  const int depth = (control & 0x03) == 0x03 ? 2 : 1;
#endif
  examine(chunk, depth, verbose);
  return 0;
}
