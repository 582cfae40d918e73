// Whether this processor can convert a buffer 32 bytes at a time (recode_avx2) or 64 at a time
// (recode_vbmi), both in vector_recode.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recode/recode.h"

namespace ruskod {

// True when this processor runs recode_avx2 (recode.h): x86-64 with AVX2.
bool avx2_recoding_available();

// True when this processor runs recode_vbmi (recode.h): x86-64 with AVX-512 F, BW, VL and VBMI,
// and a system that keeps the 512-bit registers.
bool vbmi_recoding_available();

}  // namespace ruskod
