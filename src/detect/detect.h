// The detection stage: choose a file's recoding chain from its first chunk and report it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "detect/options.h"
#include "detect/sample.h"
#include "detect/search.h"
#include "recode/recode.h"

namespace ruskod {

// Finds the best chain for the NUL-terminated first `chunk` of the file `name`,
// prints the file's report line and composes the chain into `composite`.
// Returns the sample it examined, or none when the chunk holds no high byte.
std::optional<TextSample> detect_and_report(std::string_view name, const std::uint8_t* chunk,
                                            const DetectOptions& options, SearchState& state,
                                            CompositeTable& composite);

}  // namespace ruskod
