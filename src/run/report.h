// Detection as the command reports it: the -v trace, the report line, the composite table, and
// what a run shows on a terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "detect/detect.h"
#include "detect/utf8_detect.h"
#include "recode/recode.h"
#include "run/options.h"
#include "run/system.h"

namespace ruskod {

// Chooses the chain for the first chunk of the file `name` (its first
// `length` bytes; `name` as the messages show it), prints the -v trace and the
// report line as the options ask, composes the chain into `composite`, which
// starts as the identity, and returns what detection chose. Detection works in
// `buffers` when given. On a terminal, a search expected to take more than a
// second shows a progress line, and so does each file of a run of several that
// has taken more than a second, with its count; the line is erased before the
// report line.
Detection detect_and_report(const System& system, std::string_view name, const std::uint8_t* chunk,
                            std::size_t length, const RunOptions& options, CompositeTable& composite,
                            DetectBuffers* buffers = nullptr);

// detect_and_report through UTF-8, for -u: the chain of recodings and UTF-8 steps (which the
// caller writes the file by), the trace with a line after each step that takes the sample again,
// and the report line, with " (written as UTF-8)" for a file written so. Detection works in
// `buffers`.
Utf8Detection detect_through_utf8_and_report(const System& system, std::string_view name,
                                             const std::uint8_t* chunk, std::size_t length,
                                             const RunOptions& options, Utf8DetectBuffers& buffers);

// The trace line "weight: d = ...; s = ...; w = ..." for `totals`, newline included.
std::string weight_line(const ScoreTotals& totals);

// The trace line of one scoring: "Trying: " and each name of `path` (its steps, recodings or UTF-8
// steps) followed by ", ", then the weight line; the untouched sample's (an empty path) has no prefix.
std::string scored_line(std::span<const StepId> path, const ScoreTotals& totals);

// What the progress line of a long search says after the file's name: the depth, the share of
// the chains tried and about how long is left.
std::string search_progress(int depth, std::uint64_t tried, std::uint64_t total, double seconds_left);

// `head`, `name` and `tail` as one line of at most `width - 1` columns (no limit when
// `width` is 0), so that the terminal never wraps it: the name loses its start to "..." first.
std::string fitted_line(std::string_view head, std::string_view name, std::string_view tail, int width);

// The report line of a file, newline included.
std::string report_line(std::string_view name, const Detection& detection);

// The report line of a file detected through UTF-8 (-u), newline included: its chain's steps, and
// " (written as UTF-8)" at its end when it is written so, as in "NAME: the decoding sequence
// seems to be: utf8->win koi->alt (written as UTF-8)".
std::string report_line(std::string_view name, const Utf8Detection& detection);

// The report line of a file written as UTF-8 (-u): the report line with " (written as UTF-8)" at
// its end, as in "NAME: the decoding sequence seems to be: koi->alt (written as UTF-8)".
std::string utf8_report_line(std::string_view name, const Detection& detection);

// The report line of a file whose conversion an interrupted run began: where it goes on and
// the chain, newline included.
std::string resume_line(std::string_view name, std::uint64_t converted, std::span<const RecodeId> steps);

// How many files of a run got each verdict, in the order of Verdict.
using VerdictCounts = std::array<std::size_t, 5>;

// The line that ends a run of several files on a terminal, newline included.
std::string summary_line(const VerdictCounts& counts);

}  // namespace ruskod
