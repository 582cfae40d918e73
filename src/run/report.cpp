// The per-file report line and the -v trace, written from what detection hands back.
#include "run/report.h"

#include <cstdio>

#include "run/texts.h"

namespace ruskod {
namespace {

// What the trace of one file prints with.
struct TraceContext {
  const StreamSystem& streams;
  std::string_view name;
};

void print_sample_line(void* context, std::size_t sample_length) {
  const TraceContext& trace = *static_cast<const TraceContext*>(context);
  print_message(trace.streams,
                "Sample of " + std::to_string(sample_length) + " bytes read from file " + std::string(trace.name) + "\n");
}

void print_scored_line(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) {
  print_message(static_cast<const TraceContext*>(context)->streams, scored_line(path, totals));
}

}  // namespace

Detection detect_and_report(const StreamSystem& streams, std::string_view name, const std::uint8_t* chunk,
                            std::size_t length, const RunOptions& options, CompositeTable& composite,
                            DetectBuffers* buffers) {
  TraceContext context{streams, name};
  const DetectObserver trace{print_sample_line, print_scored_line, &context};
  const Detection detection = detect_chain(chunk, length, options.max_depth, options.verbose ? &trace : nullptr, buffers);
  for (const RecodeId id : chain_steps(detection)) compose_recoding(composite, id);
  if (!options.quiet) print_message(streams, report_line(name, detection));
  return detection;
}

std::string weight_line(const ScoreTotals& totals) {
  char line[96];
  std::snprintf(line, sizeof line, "weight: d = %d; s = %d; w = %d\n", static_cast<int>(totals.frequency),
                static_cast<int>(totals.one_letter), static_cast<int>(totals.substrings));
  return line;
}

std::string scored_line(std::span<const RecodeId> path, const ScoreTotals& totals) {
  std::string line;
  if (!path.empty()) {
    line = "Trying: ";
    for (const RecodeId id : path) {
      line += recode_name(id);
      line += ", ";
    }
  }
  return line + weight_line(totals);
}

std::string report_line(std::string_view name, const Detection& detection) {
  std::string line(name);
  switch (detection.verdict) {
    case Verdict::NO_RUSSIAN_TEXT:
      return line + ": no Russian text found\n";
    case Verdict::BINARY_DATA:
      return line + ": binary data, left unchanged\n";
    case Verdict::UTF8_TEXT:
      return line + ": UTF-8 text, left unchanged\n";
    case Verdict::NO_RECODING_NEEDED:
      return line + ": no recoding seems to be necessary\n";
    case Verdict::CHAIN_FOUND:
      break;
  }
  line += ": the decoding sequence seems to be: ";
  for (const RecodeId id : chain_steps(detection)) {
    line += recode_name(id);
    line += ' ';
  }
  return line + "\n";
}

}  // namespace ruskod
