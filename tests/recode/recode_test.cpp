// The byte recoder and the composite table.
#include "recode/recode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reference/plain_recode.h"

namespace ruskod {
namespace {

TEST(CompositeTable, ResetIsIdentity) {
  CompositeTable composite;
  reset_composite(composite);
  std::uint8_t text[] = {0x41, 0x80, 0xC1, 0xFF, 0x20, 0};
  const std::vector<std::uint8_t> before(text, text + sizeof text);
  recode_buffer(text, sizeof text, composite);
  EXPECT_EQ(std::vector<std::uint8_t>(text, text + sizeof text), before);
  EXPECT_EQ(composite.bytes[128], 0);
}

TEST(CompositeTable, ChainEqualsStepByStep) {
  // Every allowed chain of up to three steps.
  for (RecodeId a = 0; a < RECODE_COUNT; ++a) {
    for (RecodeId b = -1; b < RECODE_COUNT; ++b) {
      for (RecodeId c = -1; c < RECODE_COUNT; ++c) {
        if ((b >= 0 && b == inverse_recoding(a)) || (b < 0 && c >= 0)) continue;
        if (c >= 0 && c == inverse_recoding(b)) continue;
        CompositeTable composite;
        reset_composite(composite);
        std::array<std::uint8_t, 129> expected{};
        for (int k = 0; k < 128; ++k) expected[k] = static_cast<std::uint8_t>(0x80 + k);
        for (RecodeId r : {a, b, c}) {
          if (r < 0) continue;
          compose_recoding(composite, r);
          recode_in_place(expected.data(), recode_table(r));
        }
        ASSERT_EQ(composite.bytes, expected) << a << " " << b << " " << c;
      }
    }
  }
}

TEST(CompositeTable, OrderOfStepsMatters) {
  CompositeTable composite;
  reset_composite(composite);
  compose_recoding(composite, 4);                 // win->koi
  compose_recoding(composite, 10);                // koi->alt
  EXPECT_EQ(composite.bytes[0xE0 - 0x80], 0xA0);  // Windows-1251 а becomes CP866 а
  reset_composite(composite);
  compose_recoding(composite, 10);
  compose_recoding(composite, 4);
  EXPECT_EQ(composite.bytes[0xE0 - 0x80], 0x9E);
}

TEST(RecodeInPlace, StopsAtNulAndLeavesAsciiAlone) {
  std::uint8_t text[] = {'a', 0xC1, 0x7F, 0, 0xC1, 0};
  recode_in_place(text, recode_table(10));  // koi->alt
  const std::uint8_t expected[] = {'a', 0xA0, 0x7F, 0, 0xC1, 0};
  EXPECT_EQ(0, std::memcmp(text, expected, sizeof text));
}

TEST(RecodeBuffer, ConvertsPastNul) {
  CompositeTable composite;
  reset_composite(composite);
  compose_recoding(composite, 10);
  std::uint8_t data[] = {0xC1, 0, 0xC2, 'x'};
  recode_buffer(data, sizeof data, composite);
  const std::uint8_t expected[] = {0xA0, 0, 0xA1, 'x'};
  EXPECT_EQ(0, std::memcmp(data, expected, sizeof data));
}

TEST(RecodeNames, PairedWithInverse) {
  for (RecodeId id = 0; id < RECODE_COUNT; ++id) {
    const std::string name(recode_name(id));
    const std::string inverse(recode_name(inverse_recoding(id)));
    SCOPED_TRACE(name);
    EXPECT_EQ(name.substr(0, 3), inverse.substr(5, 3));
    EXPECT_EQ(name.substr(5, 3), inverse.substr(0, 3));
  }
  EXPECT_EQ(recode_name(10), "koi->alt");
}

}  // namespace
}  // namespace ruskod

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
    for (int k = 0; k < 128; ++k)
      any.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(random());
    all.push_back(any);
  }
  CompositeTable low;
  for (int k = 0; k < 128; ++k) low.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(127 - k);
  all.push_back(low);
  return all;
}

// Each kernel converts as a lookup a byte, on the processors that run it (elsewhere its case is
// skipped, naming it): every byte value at every place of a 64-byte load, each length up to 100
// and a long one, at each start within a load, and the bytes around the buffer untouched.
void convert_with(RecodeKernel kernel, std::uint8_t* data, std::size_t length,
                  const CompositeTable& composite, const PairTable& pairs) {
  switch (kernel) {
    case RecodeKernel::BYTES:
      recode_bytes(data, length, composite);
      return;
    case RecodeKernel::PAIRS:
      recode_pairs(data, length, pairs);
      return;
    case RecodeKernel::AVX2:
      recode_avx2(data, length, composite);
      return;
    case RecodeKernel::VBMI:
      recode_vbmi(data, length, composite);
      return;
  }
}

const char* name_of(RecodeKernel kernel) {
  switch (kernel) {
    case RecodeKernel::BYTES:
      return "bytes";
    case RecodeKernel::PAIRS:
      return "pairs";
    case RecodeKernel::AVX2:
      return "AVX2";
    case RecodeKernel::VBMI:
      return "VBMI";
  }
  return "?";
}

constexpr RecodeKernel KERNELS[] = {RecodeKernel::BYTES, RecodeKernel::PAIRS, RecodeKernel::AVX2,
                                    RecodeKernel::VBMI};

class RecodeKernels : public testing::TestWithParam<RecodeKernel> {};

TEST_P(RecodeKernels, EachConvertsAsALookupAByte) {
  const RecodeKernel kernel = GetParam();
  if (!recode_kernel_available(kernel))
    GTEST_SKIP() << "this processor does not run the " << name_of(kernel) << " kernel";
  // Every byte value, then the same shuffled, so that each value meets each
  // place of a 64-byte load.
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
    const auto pairs = std::make_unique<PairTable>();
    build_pair_table(all[t], *pairs);
    const auto check = [&](std::size_t length, std::size_t start) {
      SCOPED_TRACE(testing::Message()
                   << name_of(kernel) << ", table " << t << ", length " << length << ", start " << start);
      std::vector<std::uint8_t> expected = text;
      std::vector<std::uint8_t> data = text;
      recode_by_byte(expected.data() + start, length, all[t]);
      convert_with(kernel, data.data() + start, length, all[t], *pairs);
      ASSERT_EQ(data, expected);
    };
    for (std::size_t length : {0, 1, 2, 31, 32, 33, 63, 64, 65, 100, 127, 128, 255, 256, 257, 319, 4099}) {
      for (std::size_t start = 0; start < 64; ++start) check(length, start);
    }
    for (std::size_t length = 0; length <= 100; ++length) check(length, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernel, RecodeKernels, testing::ValuesIn(KERNELS),
                         [](const testing::TestParamInfo<RecodeKernel>& info) {
                           return name_of(info.param);
                         });

// The bytes and pairs kernels run everywhere, and the kernel that a buffer of 32 bytes or more
// goes through is the fastest that this processor runs, the one named in the test's output.
TEST(RecodeKernelPolicy, TakesTheFastestKernelThisProcessorRuns) {
  EXPECT_TRUE(recode_kernel_available(RecodeKernel::BYTES));
  EXPECT_TRUE(recode_kernel_available(RecodeKernel::PAIRS));
  std::string ran = "bytes, pairs";
  for (const RecodeKernel kernel : {RecodeKernel::AVX2, RecodeKernel::VBMI}) {
    if (recode_kernel_available(kernel)) ran += std::string(", ") + name_of(kernel);
  }
  const RecodeKernel chosen = vector_kernel();
  std::cout << "kernels this processor runs: " << ran << "; a buffer goes through " << name_of(chosen)
            << "\n";
  RecordProperty("kernels", ran);
  RecordProperty("chosen", name_of(chosen));
  const RecodeKernel fastest = recode_kernel_available(RecodeKernel::VBMI)   ? RecodeKernel::VBMI
                               : recode_kernel_available(RecodeKernel::AVX2) ? RecodeKernel::AVX2
                                                                             : RecodeKernel::BYTES;
  EXPECT_EQ(name_of(chosen), std::string(name_of(fastest)));
  BlockRecoder recoder;
  start_file(recoder);
  EXPECT_EQ(name_of(recoder.kernel),
            std::string(name_of(fastest == RecodeKernel::BYTES ? RecodeKernel::PAIRS : fastest)));
  EXPECT_EQ(recoder.pairs != nullptr, recoder.kernel == RecodeKernel::PAIRS) << "a pair table only for PAIRS";
}

// A pair table of a chain, on every byte value at both places of a pair and an odd length for the
// last byte alone.
TEST(RecodeKernels, PairsOfAChain) {
  CompositeTable composite;
  reset_composite(composite);
  compose_recoding(composite, 4);   // win->koi
  compose_recoding(composite, 10);  // koi->alt
  PairTable pairs;
  build_pair_table(composite, pairs);
  std::vector<std::uint8_t> data;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; second += 7) {
      data.push_back(static_cast<std::uint8_t>(first));
      data.push_back(static_cast<std::uint8_t>(second));
    }
  }
  data.push_back(0xE0);
  std::vector<std::uint8_t> expected = data;
  recode_by_byte(expected.data(), expected.size(), composite);
  recode_pairs(data.data(), data.size(), pairs);
  EXPECT_EQ(data, expected);
  EXPECT_EQ(data.back(), 0xA0);  // Windows-1251 а is CP866 а
}

}  // namespace
}  // namespace ruskod

namespace ruskod {
namespace {

// A file's blocks one after another, as the run converts them: each way the
// processor may take (32 bytes at a time, or a pair table once the file has a
// second block) gives the bytes of a lookup a byte, and a file that needs no
// recoding is left as it is.
TEST(BlockRecoder, EveryBlockConvertsAsTheCompositeTable) {
  std::vector<std::uint8_t> text(3 * 1000 + 17);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 131 + i / 256);
  for (const bool pair_table : {false, true}) {
    for (const bool recoded : {false, true}) {
      SCOPED_TRACE(testing::Message() << (pair_table ? "pair table" : "as the processor chooses")
                                      << (recoded ? ", koi->alt" : ", no recoding"));
      BlockRecoder recoder;
      start_file(recoder);
      // The pair kernel, which a processor without AVX2 takes, chosen on any.
      if (pair_table) {
        recoder.kernel = RecodeKernel::PAIRS;
        if (!recoder.pairs) recoder.pairs = std::make_unique<PairTable>();
      }
      if (recoded) compose_recoding(recoder.composite, 10);
      std::vector<std::uint8_t> expected = text;
      for (std::uint8_t& byte : expected) {
        if (byte >= 0x80) byte = recoder.composite.bytes[byte - 0x80];
      }
      std::vector<std::uint8_t> data = text;
      for (std::size_t start = 0; start < data.size(); start += 1000) {
        recode_block(recoder, data.data() + start, std::min<std::size_t>(1000, data.size() - start),
                     start == 0);
      }
      EXPECT_EQ(data, expected);
    }
  }
}

}  // namespace
}  // namespace ruskod
