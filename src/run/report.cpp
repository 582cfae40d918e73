// The per-file report line and the -v trace, written from what detection hands back.
#include "run/report.h"

#include "run/texts.h"

namespace ruskod {
namespace {

// A search is shown on a terminal only when it is expected to take longer than this, and its line
// is drawn again at most this often (nanoseconds); a run of several files shows their count once
// it has taken longer than this.
constexpr std::uint64_t SHOWN_FROM = 1'000'000'000;
constexpr std::uint64_t DRAWN_EVERY = 250'000'000;

// Back to the start of the line, and the rest of the line cleared.
constexpr std::string_view ERASE = "\r\033[K";

// What the trace and the progress line of one file print with.
struct ReportContext {
  const System& system;
  std::string_view name;
  int depth;
  std::string head;              // what the progress line starts with: MESSAGE_PREFIX and the file's count
  std::uint64_t started = 0;     // when detection began, by the process's clock
  std::uint64_t last_drawn = 0;  // when the progress line was drawn last
  bool shown = false;            // a progress line stands on the terminal
};

void print_sample_line(void* context, std::size_t sample_length) {
  const ReportContext& report = *static_cast<const ReportContext*>(context);
  print_message(report.system, sample_read_text(sample_length, report.name));
}

void print_scored_line(void* context, std::span<const RecodeId> path, const ScoreTotals& totals) {
  print_message(static_cast<const ReportContext*>(context)->system, scored_line(path, totals));
}

// Draws `tail` after the file's name as the progress line, over the line that stands there.
void draw_line(ReportContext& report, std::string_view tail) {
  const int width = report.system.process.terminal_width();
  // Told first, so that a signal that comes as soon as the line is out finds it to erase.
  if (!report.shown) report.system.process.line_drawn(true);
  report.shown = true;
  // Appended piece by piece: GCC 12 takes a literal put before a temporary string for an
  // overlapping copy and warns in optimised builds.
  std::string line = "\r";
  line += fitted_line(report.head, report.name, tail, width);
  line += "\033[K";
  print_message(report.system, line);
}

// Draws the progress line over itself, once the search looks like taking longer than SHOWN_FROM.
void draw_progress(void* context, std::uint64_t tried, std::uint64_t total) {
  ReportContext& report = *static_cast<ReportContext*>(context);
  const std::uint64_t now = report.system.process.now();
  const double elapsed = static_cast<double>(now - report.started);
  const double share = static_cast<double>(tried) / static_cast<double>(total);
  if (report.last_drawn == 0 && elapsed / share < static_cast<double>(SHOWN_FROM)) return;
  if (report.last_drawn != 0 && now - report.last_drawn < DRAWN_EVERY) return;
  report.last_drawn = now;
  draw_line(report, search_progress(report.depth, tried, total, elapsed * (1 - share) / share / 1e9));
}

// `amount` (not negative) rounded to the nearest whole number, a half upwards, as std::lround
// rounds it: done here, as the command needs nothing else of the maths library, whose loading
// each process start would pay. The part after the point is exact below 2^52.
long rounded(double amount) {
  constexpr double MOST = 1e15;  // a longer time than anyone waits for
  if (!(amount < MOST)) return static_cast<long>(MOST);
  const auto whole = static_cast<long>(amount);
  return amount - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

// The time left, roughly, in the unit that suits it.
std::string time_left(double seconds) {
  if (seconds < 120) return seconds_text(rounded(seconds));
  if (seconds < 7200) return minutes_text(rounded(seconds / 60));
  return hours_text(rounded(seconds / 3600));
}

// The columns `text` takes on a terminal: a character each when it is UTF-8, else a byte each.
std::size_t columns(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80                ? 1
                               : c >= 0xC2 && c < 0xE0 ? 2
                               : c >= 0xE0 && c < 0xF0 ? 3
                               : c >= 0xF0 && c < 0xF5 ? 4
                                                       : 0;
    if (length == 0 || i + length > text.size()) return text.size();
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return text.size();
    }
    i += length;
    ++characters;
  }
  return characters;
}

// The last `count` columns of `text`, by the same measure, and the first.
std::string_view last_columns(std::string_view text, std::size_t count) {
  if (columns(text) == text.size()) return text.substr(text.size() - std::min(count, text.size()));
  std::size_t start = text.size();
  for (std::size_t taken = 0; start > 0 && taken < count; ++taken) {
    do {
      --start;
    } while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
  }
  return text.substr(start);
}

std::string_view first_columns(std::string_view text, std::size_t count) {
  if (columns(text) == text.size()) return text.substr(0, count);
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
    do {
      ++end;
    } while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
  }
  return text.substr(0, end);
}

// Whether a long search of this file shows how far it has come: on a terminal, unless asked to be
// quiet or for the trace, which prints every candidate. Sets the context up for it.
bool start_progress(ReportContext& context, const RunOptions& options) {
  const RunDisplay& display = options.display;
  const bool progress = !options.verbose && !options.quiet && display.terminal;
  if (!progress) return false;
  context.started = context.system.process.now();
  // A run of several files that is taking its time says where it is.
  if (display.input_count > 1) {
    context.head += file_count_text(display.input_number, display.input_count);
    if (context.started - display.started > SHOWN_FROM) draw_line(context, "");
  }
  return true;
}

// Prints the report line `report` (empty for none), the progress line erased first.
void print_report(const ReportContext& context, std::string report) {
  if (context.shown) report.insert(0, ERASE);
  if (!report.empty()) print_message(context.system, report);
  // Told last, so that a signal before the line is erased still erases it.
  if (context.shown) context.system.process.line_drawn(false);
}

void print_resampled_line(void* context, std::span<const StepId>, std::size_t sample_length) {
  print_message(static_cast<const ReportContext*>(context)->system, sample_again_text(sample_length));
}

}  // namespace

Detection detect_and_report(const System& system, std::string_view name, const std::uint8_t* chunk,
                            std::size_t length, const RunOptions& options, CompositeTable& composite,
                            DetectBuffers* buffers) {
  ReportContext context{system, name, options.max_depth, std::string(MESSAGE_PREFIX)};
  DetectObserver observer{nullptr, nullptr, &context, nullptr};
  if (options.verbose) {
    observer.sampled = print_sample_line;
    observer.scored = print_scored_line;
  }
  const bool progress = start_progress(context, options);
  if (progress) observer.progress = draw_progress;
  const Detection detection = detect_chain(chunk, length, options.max_depth,
                                           options.verbose || progress ? &observer : nullptr, buffers);
  for (const RecodeId id : chain_steps(detection)) compose_recoding(composite, id);
  // The line is erased before anything else is written.
  print_report(context, options.quiet                                ? std::string()
                        : options.utf8 && written_as_utf8(detection) ? utf8_report_line(name, detection)
                                                                     : report_line(name, detection));
  return detection;
}

Utf8Detection detect_through_utf8_and_report(const System& system, std::string_view name,
                                             const std::uint8_t* chunk, std::size_t length,
                                             const RunOptions& options, Utf8DetectBuffers& buffers) {
  ReportContext context{system, name, options.max_depth, std::string(MESSAGE_PREFIX)};
  Utf8DetectObserver observer;
  observer.context = &context;
  if (options.verbose) {
    observer.sampled = print_sample_line;
    observer.scored = print_scored_line;
    observer.resampled = print_resampled_line;
  }
  const bool progress = start_progress(context, options);
  if (progress) observer.progress = draw_progress;
  const Utf8Detection detection = detect_chain_through_utf8(
      chunk, length, options.max_depth, options.verbose || progress ? &observer : nullptr, &buffers);
  print_report(context, options.quiet ? std::string() : report_line(name, detection));
  return detection;
}

std::string search_progress(int depth, std::uint64_t tried, std::uint64_t total, double seconds_left) {
  return progress_text(depth, tried * 100 / total, time_left(seconds_left));
}

std::string fitted_line(std::string_view head, std::string_view name, std::string_view tail, int width) {
  std::string line = std::string(head) + std::string(name) + std::string(tail);
  if (width <= 0) return line;
  const auto room = static_cast<std::size_t>(width - 1);
  if (columns(line) <= room) return line;
  const std::size_t fixed = columns(head) + columns(tail) + NAME_CUT.size();
  const std::string_view kept = fixed < room ? last_columns(name, room - fixed) : std::string_view();
  // On a terminal too narrow for even that, the line loses its end.
  line = std::string(head) + std::string(NAME_CUT) + std::string(kept) + std::string(tail);
  return std::string(first_columns(line, room));
}

std::string weight_line(const ScoreTotals& totals) {
  return weight_text(static_cast<int>(totals.frequency), static_cast<int>(totals.one_letter),
                     static_cast<int>(totals.substrings));
}

std::string scored_line(std::span<const StepId> path, const ScoreTotals& totals) {
  std::string line;
  if (!path.empty()) {
    line = TRYING;
    for (const StepId id : path) {
      line += step_name(id);
      line += ", ";
    }
  }
  return line + weight_line(totals);
}

std::string report_line(std::string_view name, const Detection& detection) {
  std::string line = report_text(name, report_phrase(detection.verdict));
  for (const RecodeId id : chain_steps(detection)) {
    line += recode_name(id);
    line += ' ';
  }
  return line + "\n";
}

std::string report_line(std::string_view name, const Utf8Detection& detection) {
  std::string line = report_text(name, report_phrase(detection.verdict));
  for (const StepId id : detection.chain.view()) {
    line += step_name(id);
    line += ' ';
  }
  if (!written_as_utf8(detection)) return line + "\n";
  // A chain's line ends in the space after its last name, which is the space before the note.
  if (line.back() != ' ') line += ' ';
  line += WRITTEN_AS_UTF8_NOTE;
  return line + "\n";
}

std::string utf8_report_line(std::string_view name, const Detection& detection) {
  std::string line = report_line(name, detection);
  line.pop_back();
  // A chain's line ends in the space after its last name, which is the space before the note.
  if (line.back() != ' ') line += ' ';
  line += WRITTEN_AS_UTF8_NOTE;
  return line + "\n";
}

std::string resume_line(std::string_view name, std::uint64_t converted, std::span<const RecodeId> steps) {
  std::string line = resuming_text(name, converted);
  for (const RecodeId id : steps) {
    line += recode_name(id);
    line += ' ';
  }
  return line + "\n";
}

std::string summary_line(const VerdictCounts& counts) {
  std::size_t files = 0;
  for (const std::size_t count : counts) files += count;
  const auto count_of = [&counts](Verdict verdict) { return counts[static_cast<std::size_t>(verdict)]; };
  return summary_text(files, count_of(Verdict::CHAIN_FOUND), count_of(Verdict::NO_RECODING_NEEDED),
                      count_of(Verdict::UTF8_TEXT), count_of(Verdict::BINARY_DATA),
                      count_of(Verdict::NO_RUSSIAN_TEXT));
}

}  // namespace ruskod
