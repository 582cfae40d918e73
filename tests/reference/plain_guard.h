// The guard's counts done the plain way, run by run and pair by pair: the oracle of survey_text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/guard.h"

namespace ruskod {

// What survey_text must find in the `length` bytes at `text`.
TextSurvey plain_survey(const std::uint8_t* text, std::size_t length);

}  // namespace ruskod
