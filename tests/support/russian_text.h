// Russian text of our own for tests and benchmarks: words, sentences and their CP866 bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recode/recode.h"

namespace ruskod::test {

// UTF-8 Russian (А-я, Ё, ё) to CP866; ASCII passes through.
std::string to_cp866(const std::string& utf8);

// A CP866 text of about `words` words drawn at random from a small vocabulary,
// with punctuation, line breaks, double spaces and a few ASCII words.
std::string random_words(std::mt19937& random, int words);

// A CP866 text of at least `length` bytes made of sentences in a random order.
std::string random_prose(std::mt19937& random, std::size_t length);

// Applies the recodings of `chain` to `text` in turn.
void apply_chain(std::string& text, const std::vector<RecodeId>& chain);

// A random chain of `length` recodings in which no step follows its own inverse.
std::vector<RecodeId> random_chain(std::mt19937& random, int length);

}  // namespace ruskod::test
