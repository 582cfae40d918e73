// The byte recoder and the composite table.
#include "recode/recode.h"

#include <array>
#include <cstring>

#include "recode/recode_tables.h"
#include "recode/vector_recode.h"

namespace ruskod {

const RecodeTable& recode_table(RecodeId id) { return RECODE_TABLES[static_cast<std::size_t>(id)]; }

namespace {

// The high bytes as a composite table that recodes nothing holds them.
constexpr std::array<std::uint8_t, 128> make_identity_high_bytes() {
  std::array<std::uint8_t, 128> bytes{};
  for (int k = 0; k < 128; ++k) bytes[k] = static_cast<std::uint8_t>(0x80 + k);
  return bytes;
}

constexpr std::array<std::uint8_t, 128> IDENTITY_HIGH_BYTES = make_identity_high_bytes();

// A full 256-entry table keeps the loops free of branches.
std::array<std::uint8_t, 256> full_table(const CompositeTable& composite) {
  std::array<std::uint8_t, 256> full;
  for (int b = 0; b < 128; ++b) full[b] = static_cast<std::uint8_t>(b);
  std::memcpy(full.data() + 128, composite.bytes.data(), 128);
  return full;
}

}  // namespace

bool changes_nothing(const CompositeTable& composite) {
  return std::memcmp(composite.bytes.data(), IDENTITY_HIGH_BYTES.data(), IDENTITY_HIGH_BYTES.size()) == 0;
}

bool recode_kernel_available(RecodeKernel kernel) {
  switch (kernel) {
    case RecodeKernel::BYTES:
    case RecodeKernel::PAIRS:
      return true;
    case RecodeKernel::AVX2:
      return avx2_recoding_available();
    case RecodeKernel::VBMI:
      return vbmi_recoding_available();
  }
  return false;
}

RecodeKernel vector_kernel() {
  static const RecodeKernel kernel = vbmi_recoding_available()   ? RecodeKernel::VBMI
                                     : avx2_recoding_available() ? RecodeKernel::AVX2
                                                                 : RecodeKernel::BYTES;
  return kernel;
}

void recode_bytes(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  const std::array<std::uint8_t, 256> full = full_table(composite);
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    data[i] = full[data[i]];
    data[i + 1] = full[data[i + 1]];
    data[i + 2] = full[data[i + 2]];
    data[i + 3] = full[data[i + 3]];
  }
  for (; i < length; ++i) data[i] = full[data[i]];
}

void recode_buffer(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  // A table that changes no byte, as that of a file that needs no recoding, converts nothing.
  if (changes_nothing(composite)) return;
  switch (vector_kernel()) {
    case RecodeKernel::VBMI:
      // A buffer of any length: the last step, of fewer than 64 bytes, is masked.
      recode_vbmi(data, length, composite);
      return;
    case RecodeKernel::AVX2:
      // Fewer than 32 bytes go a byte at a time: the AVX2 kernel would copy them out and back.
      if (length >= 32) {
        recode_avx2(data, length, composite);
        return;
      }
      break;
    case RecodeKernel::BYTES:
    case RecodeKernel::PAIRS:
      break;
  }
  recode_bytes(data, length, composite);
}

void build_pair_table(const CompositeTable& composite, PairTable& pairs) {
  const std::array<std::uint8_t, 256> full = full_table(composite);
  // Two bytes read as one 16-bit value keep their places when written back,
  // whatever the machine's byte order, as long as the table is built the same way.
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::uint8_t in[2] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
      const std::uint8_t out[2] = {full[first], full[second]};
      std::uint16_t key;
      std::uint16_t value;
      std::memcpy(&key, in, 2);
      std::memcpy(&value, out, 2);
      pairs[key] = value;
    }
  }
}

void recode_pairs(std::uint8_t* data, std::size_t length, const PairTable& pairs) {
  std::size_t i = 0;
  // Eight bytes a load: each 16-bit lane of the word holds two neighbouring
  // bytes as the machine reads them, whatever its byte order, and goes back
  // to its own lane.
  for (; i + 8 <= length; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, data + i, 8);
    const std::uint64_t converted =
        std::uint64_t{pairs[eight & 0xFFFF]} | std::uint64_t{pairs[(eight >> 16) & 0xFFFF]} << 16 |
        std::uint64_t{pairs[(eight >> 32) & 0xFFFF]} << 32 | std::uint64_t{pairs[eight >> 48]} << 48;
    std::memcpy(data + i, &converted, 8);
  }
  for (; i + 2 <= length; i += 2) {
    std::uint16_t two;
    std::memcpy(&two, data + i, 2);
    two = pairs[two];
    std::memcpy(data + i, &two, 2);
  }
  if (i < length) {
    // The last byte alone: pair it with a NUL, which converts to itself.
    std::uint8_t in[2] = {data[i], 0};
    std::uint16_t two;
    std::memcpy(&two, in, 2);
    two = pairs[two];
    std::memcpy(in, &two, 2);
    data[i] = in[0];
  }
}

void start_file(BlockRecoder& recoder) {
  const RecodeKernel vector = vector_kernel();
  recoder.kernel = vector == RecodeKernel::BYTES ? RecodeKernel::PAIRS : vector;
  // Where blocks are converted 32 or 64 bytes at a time, no pair table is needed.
  if (recoder.kernel == RecodeKernel::PAIRS && !recoder.pairs)
    recoder.pairs.reset(new PairTable);  // built before use
  reset_composite(recoder.composite);
  recoder.pairs_built = false;
}

void recode_block(BlockRecoder& recoder, std::uint8_t* data, std::size_t length, bool first_block) {
  if (first_block || recoder.kernel != RecodeKernel::PAIRS) {
    recode_buffer(data, length, recoder.composite);
    return;
  }
  if (!recoder.pairs_built) {
    // A file left as it is (no recoding, UTF-8 text, binary data) needs no table.
    recoder.unchanged = changes_nothing(recoder.composite);
    if (!recoder.unchanged) build_pair_table(recoder.composite, *recoder.pairs);
    recoder.pairs_built = true;
  }
  if (!recoder.unchanged) recode_pairs(data, length, *recoder.pairs);
}

void reset_composite(CompositeTable& composite) {
  std::memcpy(composite.bytes.data(), IDENTITY_HIGH_BYTES.data(), IDENTITY_HIGH_BYTES.size());
  composite.bytes[128] = 0;
}

void compose_recoding(CompositeTable& composite, RecodeId id) {
  // Every entry is a high byte and every table maps into 0x80-0xFF: the 128 entries are a buffer
  // that the table, as a composite of one step, converts by the fastest kernel, and the
  // terminating NUL stays in place.
  CompositeTable step;
  const RecodeTable& table = recode_table(id);
  std::memcpy(step.bytes.data(), table.data(), table.size());
  recode_buffer(composite.bytes.data(), table.size(), step);
}

std::string_view recode_name(RecodeId id) { return RECODE_NAMES[static_cast<std::size_t>(id)]; }

}  // namespace ruskod
