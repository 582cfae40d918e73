// Condensing a text: the sample a text gives, condensed in one walk of the text itself.
//
// The sample (sample.h) is the text's words that hold a high byte, one space apart: every word
// of it starts with a high byte, after its high bytes an ASCII byte that follows one is kept, and
// a byte that ends a word becomes its one space. So the walk finds the words of the text, and
// counts, and keys, what the sample would hold of each, without writing the sample down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/search/condensed_sample.h"

namespace ruskod {
namespace search {

// The ways a text can be condensed, each giving the same condensed sample: word by word, eight
// bytes a look for the end of a run, anywhere; or with the high bytes and the bytes that end a
// word found 32 at a time where the processor has AVX2 (and the bit instructions that come with
// it), every word's start then found among them as a bit.
enum class CondenseKernel { BYTES, AVX2 };

// The fastest kernel this build and processor can run, and whether `kernel` is one of them.
CondenseKernel fastest_condense_kernel();
bool condense_kernel_available(CondenseKernel kernel);

// Condenses into `condensed` the sample of the first `length` bytes of `text`, exactly as the sample
// that extract_sample extracts would be condensed, and returns the sample's length (both spaces
// included), 0 when the text holds no high byte. The bytes hold no NUL and are at most
// SAMPLE_LIMIT, so that the sample's limit cuts nothing. Made by `kernel` (available), by default
// the fastest.
std::size_t condense_text(const std::uint8_t* text, std::size_t length, CondensedSample& condensed,
                          CondenseKernel kernel = fastest_condense_kernel());

}  // namespace search
}  // namespace ruskod
