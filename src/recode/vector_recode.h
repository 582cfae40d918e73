// Whether this processor can convert a buffer 32 bytes at a time (recode_avx2, in vector_recode.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "recode/recode.h"

namespace ruskod {

// True when this processor runs recode_avx2 (recode.h): x86-64 with AVX2.
bool avx2_recoding_available();

}  // namespace ruskod
