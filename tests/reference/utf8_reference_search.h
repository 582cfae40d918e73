// The search through UTF-8 done the literal way, the oracle of detection through UTF-8: every
// state is the whole chunk as the path leaves it, every step is applied to it (a UTF-8 step by
// decoding each character and looking its byte up in the page's list of characters), every
// scoring extracts a sample afresh and scores it with the plain scorer, and the guard counts with
// its plain counts. The rules are those of detect/utf8_detect.h, written out one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/utf8_detect.h"

namespace ruskod {

// Same contract as search_through_utf8.
Utf8SearchState reference_search_through_utf8(const std::uint8_t* text, std::size_t length, bool utf8_input,
                                              int max_depth, const Utf8DetectObserver* observer = nullptr);

// Same contract as detect_chain_through_utf8.
Utf8Detection reference_detect_through_utf8(const std::uint8_t* chunk, std::size_t length, int max_depth,
                                            const Utf8DetectObserver* observer = nullptr);

// The UTF-8 step `step` applied to `text` the plain way: none when it is no UTF-8 text (the last
// sequence may be cut off, and is dropped) or a character has no byte in the step's page.
bool reference_utf8_step(StepId step, const std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& out);

// True when `text` is a UTF-8 state: well-formed UTF-8, the last sequence possibly cut off, with a
// sequence of two or more bytes whole.
bool reference_is_utf8_state(const std::vector<std::uint8_t>& text);

// `text`, a UTF-8 state, written in CP866 with '?' for what CP866 lacks.
std::vector<std::uint8_t> reference_render_cp866(const std::vector<std::uint8_t>& text);

}  // namespace ruskod
