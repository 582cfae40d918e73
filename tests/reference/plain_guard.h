// The guard's counts done the plain way, run by run and pair by pair: the oracle of survey_text and
// count_runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/guard.h"

namespace ruskod {

// The survey of the `length` bytes at `text`, every run counted: what count_runs finds of the
// runs, and survey_text of the high bytes and pairs, and of the runs when they read.
TextSurvey plain_survey(const std::uint8_t* text, std::size_t length);

}  // namespace ruskod
