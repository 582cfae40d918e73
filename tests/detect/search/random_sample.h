// Random samples for the property tests of the search's units: Russian words recoded by a random
// chain, the weighted substrings themselves, bytes that the tables send to one byte, letters
// standing alone between spaces, runs of spaces and some ASCII.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "detect/search/score_data.h"
#include "detect/search/table_index.h"
#include "support/russian_text.h"

namespace ruskod::test {

// A NUL-free sample of up to about `pieces` pieces; one in four is mostly bytes that merge.
inline std::string random_sample(std::mt19937& random, int pieces = 300) {
  std::string text;
  const int count = static_cast<int>(random() % static_cast<unsigned>(pieces + 1));
  const bool merging = random() % 4 == 0;
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int i = 0; i < count; ++i) {
    switch (pick(merging ? 4 : 8)) {
      case 0:
      case 1: {  // an input of a pair that some table sends to one byte
        const auto& pair = search::TABLE_INVERSES[pick(RECODE_COUNT)].shared[pick(2)];
        text += static_cast<char>(0x80 + pair[pick(2)]);
        break;
      }
      case 2:
        text += ' ';
        break;
      case 3:  // a byte alone between spaces
        text += std::string(" ") +
                static_cast<char>(pick(3) == 0 ? ONE_LETTER_WORDS[pick(16)] : 0x80 + pick(128)) + " ";
        break;
      case 4:
        text += SUBSTRING_WEIGHTS[pick(static_cast<int>(SUBSTRING_WEIGHTS.size()))].text;
        break;
      case 5:
        text += static_cast<char>(0x80 + pick(128));
        break;
      case 6:
        text += static_cast<char>(1 + pick(127));
        break;
      default: {  // Russian words, perhaps wrongly converted
        std::string words = random_words(random, 1 + pick(6));
        apply_chain(words, random_chain(random, pick(3)));
        text += words;
        break;
      }
    }
  }
  return text;
}

inline const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.c_str());
}

// `text` with each recoding of `chain` applied in turn.
inline std::string recoded(std::string text, const std::vector<RecodeId>& chain) {
  apply_chain(text, chain);
  return text;
}

}  // namespace ruskod::test
