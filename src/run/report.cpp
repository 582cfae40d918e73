// The per-file report line and the -v trace, written from what detection hands back.
#include "run/report.h"

#include <cmath>
#include <cstdio>

#include "run/texts.h"

namespace ruskod {
namespace {

// A search is shown on a terminal only when it is expected to take longer than this, and its line
// is drawn again at most this often (nanoseconds).
constexpr std::uint64_t SHOWN_FROM = 1'000'000'000;
constexpr std::uint64_t DRAWN_EVERY = 250'000'000;

// What the trace and the progress line of one file print with.
struct ReportContext {
  const StreamSystem& streams;
  std::string_view name;
  int depth;
  std::uint64_t started = 0;     // when detection began, by the stream system's clock
  std::uint64_t last_drawn = 0;  // when the progress line was drawn last
  bool shown = false;            // the progress line stands on the terminal
};

void print_sample_line(void* context, std::size_t sample_length) {
  const ReportContext& report = *static_cast<const ReportContext*>(context);
  print_message(report.streams, "Sample of " + std::to_string(sample_length) + " bytes read from file " +
                                    std::string(report.name) + "\n");
}

void print_scored_line(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) {
  print_message(static_cast<const ReportContext*>(context)->streams, scored_line(path, totals));
}

// Draws the progress line over itself, once the search looks like taking longer than SHOWN_FROM.
void draw_progress(void* context, std::uint64_t tried, std::uint64_t total) {
  ReportContext& report = *static_cast<ReportContext*>(context);
  const std::uint64_t now = report.streams.now(report.streams.context);
  const double elapsed = static_cast<double>(now - report.started);
  const double share = static_cast<double>(tried) / static_cast<double>(total);
  if (!report.shown && elapsed / share < static_cast<double>(SHOWN_FROM)) return;
  if (report.shown && now - report.last_drawn < DRAWN_EVERY) return;
  report.shown = true;
  report.last_drawn = now;
  const double seconds_left = elapsed * (1 - share) / share / 1e9;
  print_message(report.streams, "\r" + progress_line(report.name, report.depth, tried, total, seconds_left) + "\033[K");
}

// The time left, roughly, in the unit that suits it.
std::string time_left(double seconds) {
  if (seconds < 120) return std::to_string(std::lround(seconds)) + " s";
  if (seconds < 7200) return std::to_string(std::lround(seconds / 60)) + " min";
  return std::to_string(std::lround(seconds / 3600)) + " h";
}

}  // namespace

Detection detect_and_report(const StreamSystem& streams, std::string_view name, const std::uint8_t* chunk,
                            std::size_t length, const RunOptions& options, CompositeTable& composite,
                            DetectBuffers* buffers) {
  ReportContext context{streams, name, options.max_depth};
  // The trace prints every candidate; otherwise a long search shows how far it has come, on a
  // terminal and unless asked to be quiet.
  const bool progress = !options.verbose && !options.quiet && streams.error_is_terminal(streams.context);
  DetectObserver observer{nullptr, nullptr, &context, nullptr};
  if (options.verbose) {
    observer.sampled = print_sample_line;
    observer.scored = print_scored_line;
  }
  if (progress) {
    observer.progress = draw_progress;
    context.started = streams.now(streams.context);
  }
  const Detection detection =
      detect_chain(chunk, length, options.max_depth, options.verbose || progress ? &observer : nullptr, buffers);
  // The line is erased before anything else is written.
  if (context.shown) print_message(streams, "\r\033[K");
  for (const RecodeId id : chain_steps(detection)) compose_recoding(composite, id);
  if (!options.quiet) print_message(streams, report_line(name, detection));
  return detection;
}

std::string progress_line(std::string_view name, int depth, std::uint64_t tried, std::uint64_t total,
                          double seconds_left) {
  return "ruskod: " + std::string(name) + ": depth " + std::to_string(depth) + ", " +
         std::to_string(tried * 100 / total) + "% of the chains tried, about " + time_left(seconds_left) + " left";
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
