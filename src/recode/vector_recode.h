// Converting a buffer 32 bytes at a time, on processors that can.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recode/recode.h"

namespace ruskod {

// True when this processor runs recode_buffer_vector (x86-64 with AVX2).
bool vector_recoding_available();

// Converts all `length` bytes of `data` with the composite table, as
// recode_buffer does; to be called only where vector_recoding_available().
void recode_buffer_vector(std::uint8_t* data, std::size_t length, const CompositeTable& composite);

}  // namespace ruskod
