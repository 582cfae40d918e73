// A sample taken and searched as detection takes and searches it.
#include "support/sample_search.h"

#include <cassert>
#include <cstring>

namespace ruskod::test {

std::optional<TextSample> extract_sample(const std::uint8_t* text, std::size_t length) {
  TextSample sample;
  if (!ruskod::extract_sample(text, length, sample)) return std::nullopt;
  return sample;
}

SearchState search_sample(const std::uint8_t* sample, int max_depth, const SearchObserver* observer,
                          SearchBuffers* buffers) {
  SearchBuffers own;
  SearchBuffers& work = buffers != nullptr ? *buffers : own;
  // Between its two spaces a sample is a text whose sample it is itself.
  const std::size_t length = std::strlen(reinterpret_cast<const char*>(sample));
  assert(length >= 2 && sample[0] == ' ' && sample[length - 1] == ' ');
  [[maybe_unused]] const std::size_t condensed = condense_sample(work, sample + 1, length - 2);
  assert(condensed == length);
  return search_recodings(work, max_depth, observer);
}

}  // namespace ruskod::test
