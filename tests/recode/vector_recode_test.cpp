// The 32-bytes-at-a-time recoder against a plain lookup a byte.
#include "recode/vector_recode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace ruskod {
namespace {

void recode_by_byte(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  for (std::size_t i = 0; i < length; ++i) {
    if (data[i] >= 0x80) data[i] = composite.bytes[data[i] - 0x80];
  }
}

// Composite tables of chains, and tables such as a library caller may hand
// over: every entry different, or sending high bytes to low ones.
std::vector<CompositeTable> tables() {
  std::vector<CompositeTable> all;
  for (RecodeId id = 0; id < RECODE_COUNT; ++id) {
    CompositeTable composite;
    reset_composite(composite);
    compose_recoding(composite, id);
    all.push_back(composite);
  }
  CompositeTable chain;
  reset_composite(chain);
  compose_recoding(chain, 4);   // win->koi
  compose_recoding(chain, 10);  // koi->alt
  all.push_back(chain);
  std::mt19937 random(866);
  for (int n = 0; n < 4; ++n) {
    CompositeTable any;
    for (int k = 0; k < 128; ++k) any.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(random());
    all.push_back(any);
  }
  CompositeTable low;
  for (int k = 0; k < 128; ++k) low.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(127 - k);
  all.push_back(low);
  return all;
}

TEST(VectorRecode, ConvertsAsALookupAByte) {
  if (!vector_recoding_available()) GTEST_SKIP() << "this processor converts a byte at a time";
  // Every byte value, then the same shuffled, so that each value meets each
  // place of a 32-byte load.
  std::vector<std::uint8_t> text(256);
  for (int b = 0; b < 256; ++b) text[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  std::mt19937 random(1251);
  for (int n = 0; n < 19; ++n) {
    std::vector<std::uint8_t> shuffled(text.begin(), text.begin() + 256);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    text.insert(text.end(), shuffled.begin(), shuffled.end());
  }
  const std::vector<CompositeTable> all = tables();
  for (std::size_t t = 0; t < all.size(); ++t) {
    // Each length up to 100 and a long one, at each start within a 32-byte
    // load; the bytes around the buffer are never touched.
    for (std::size_t length : {0, 1, 2, 31, 32, 33, 63, 64, 65, 100, 4099}) {
      for (std::size_t start = 0; start < 32; ++start) {
        SCOPED_TRACE(testing::Message() << "table " << t << ", length " << length << ", start " << start);
        std::vector<std::uint8_t> expected = text;
        std::vector<std::uint8_t> data = text;
        recode_by_byte(expected.data() + start, length, all[t]);
        recode_buffer_vector(data.data() + start, length, all[t]);
        ASSERT_EQ(data, expected);
      }
    }
    for (std::size_t length = 0; length <= 100; ++length) {
      SCOPED_TRACE(testing::Message() << "table " << t << ", length " << length);
      std::vector<std::uint8_t> expected = text;
      std::vector<std::uint8_t> data = text;
      recode_by_byte(expected.data() + 7, length, all[t]);
      recode_buffer_vector(data.data() + 7, length, all[t]);
      ASSERT_EQ(data, expected);
    }
  }
}

}  // namespace
}  // namespace ruskod
