// The detection stage: choose a file's recoding chain from its first chunk and report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "detect/options.h"
#include "detect/sample.h"
#include "detect/search.h"
#include "recode/recode.h"

namespace ruskod {

// Finds the best chain for the first `chunk` of the file `name`, `length`
// bytes and a NUL after them, prints the file's report line and composes the
// chain into `composite`. Returns the sample it searched, or none when the
// chunk holds no high byte before its first NUL or is binary data or UTF-8
// text; the composite table is then left as it was.
std::optional<TextSample> detect_and_report(std::string_view name, const std::uint8_t* chunk, std::size_t length,
                                            const DetectOptions& options, SearchState& state,
                                            CompositeTable& composite);

}  // namespace ruskod
