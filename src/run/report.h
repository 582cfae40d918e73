// Detection as the command reports it: the -v trace, the report line, the composite table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "detect/detect.h"
#include "recode/recode.h"
#include "run/options.h"
#include "run/stream_system.h"

namespace ruskod {

// Chooses the chain for the first chunk of the file `name` (its first
// `length` bytes), prints the -v trace and the report line as the options
// ask, composes the chain into `composite`, which starts as the identity, and
// returns what detection chose. Detection works in `buffers` when given. On a
// terminal, a search expected to take more than a second shows a progress
// line, erased before the report line.
Detection detect_and_report(const StreamSystem& streams, std::string_view name, const std::uint8_t* chunk,
                            std::size_t length, const RunOptions& options, CompositeTable& composite,
                            DetectBuffers* buffers = nullptr);

// The trace line "weight: d = ...; s = ...; w = ..." for `totals`, newline included.
std::string weight_line(const ScoreTotals& totals);

// The trace line of one scoring: "Trying: " and each name of `path` followed
// by ", ", then the weight line; the untouched sample's (an empty path) has no prefix.
std::string scored_line(std::span<const RecodeId> path, const ScoreTotals& totals);

// The progress line of a long search (no line end): the file, the depth, the share of the
// chains tried and about how long is left.
std::string progress_line(std::string_view name, int depth, std::uint64_t tried, std::uint64_t total,
                          double seconds_left);

// The report line of a file, newline included.
std::string report_line(std::string_view name, const Detection& detection);

}  // namespace ruskod
