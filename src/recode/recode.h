// Recoding identifiers, their names, the byte recoder and the per-file composite table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace ruskod {

// Output byte for each input byte 0x80 + k; bytes below 0x80 are never changed.
using RecodeTable = std::array<std::uint8_t, 128>;

// 0-11 select the constant tables, and -1 closes a recoding sequence.
using RecodeId = int;

inline constexpr int RECODE_COUNT = 12;
inline constexpr RecodeId END_OF_SEQUENCE = -1;

// Recoding i and recoding 11 - i convert between the same two code pages in
// opposite directions.
constexpr RecodeId inverse_recoding(RecodeId id) { return RECODE_COUNT - 1 - id; }

inline constexpr std::array<std::string_view, RECODE_COUNT> RECODE_NAMES = {
    "alt->iso", "alt->koi", "alt->win", "win->iso", "win->koi", "iso->koi",
    "koi->iso", "koi->win", "iso->win", "win->alt", "koi->alt", "iso->alt",
};

// The table of one file's whole recoding chain: 128 entries and a NUL, so that
// it can itself be recoded as a NUL-terminated string.
struct CompositeTable {
  std::array<std::uint8_t, 129> bytes{};
};

// The constant table of recoding `id` (0-11).
const RecodeTable& recode_table(RecodeId id);

// The composite table for two bytes at a time: entry (b1 << 8 | b0) holds the
// two converted bytes in the same places. 128 KiB, worth building for files
// of more than one block.
using PairTable = std::array<std::uint16_t, 65536>;

// Fills `pairs` from the composite table.
void build_pair_table(const CompositeTable& composite, PairTable& pairs);

// The kernels that convert a buffer, all `length` bytes of it (NUL bytes do not stop them), each
// giving the same bytes: BYTES a lookup a byte in the composite table, PAIRS two bytes a lookup in
// a pair table built from it, AVX2 32 bytes at a time on processors that have AVX2, VBMI 64 bytes
// at a time, all 128 high entries looked up at once, on processors that have AVX-512 VBMI.
enum class RecodeKernel { BYTES, PAIRS, AVX2, VBMI };

// Whether this processor runs `kernel`.
bool recode_kernel_available(RecodeKernel kernel);

// The kernels of the composite table itself.
void recode_bytes(std::uint8_t* data, std::size_t length, const CompositeTable& composite);
void recode_avx2(std::uint8_t* data, std::size_t length, const CompositeTable& composite);  // where available
void recode_vbmi(std::uint8_t* data, std::size_t length, const CompositeTable& composite);  // where available

// The kernel of a pair table.
void recode_pairs(std::uint8_t* data, std::size_t length, const PairTable& pairs);

// The kernel that recode_buffer takes for a buffer of 32 bytes or more on this processor, chosen
// once: VBMI where the processor has it, else AVX2 where it has that, else BYTES.
RecodeKernel vector_kernel();

// Converts all `length` bytes of `data` with the composite table, by the fastest kernel that
// needs no pair table: 64 bytes at a time where the processor can (any length, by a masked last
// step), else 32 where it can (fewer than 32 bytes go a byte at a time), else a byte at a time.
void recode_buffer(std::uint8_t* data, std::size_t length, const CompositeTable& composite);

// How the blocks of one file after another are converted: the policy over the kernels. Where the
// processor runs VBMI or AVX2, every block goes that way (vector_kernel) and there is no pair
// table. Elsewhere the first block of a file goes byte by byte, and once a file turns out to have
// more, two bytes a lookup, with a pair table built for it. The pair table is allocated when the
// first file starts and kept for the next, so that converting a file never asks for memory once
// its first block is out.
struct BlockRecoder {
  CompositeTable composite;
  RecodeKernel kernel =
      RecodeKernel::BYTES;           // for the blocks after the first: VBMI, AVX2 or PAIRS, set by start_file
  std::unique_ptr<PairTable> pairs;  // for PAIRS
  bool pairs_built = false;          // `pairs` stands for `composite`
  bool unchanged = false;            // ... which changes no byte: later blocks are left as they are
};

// Starts a file: the composite table becomes the identity, and the kernel is chosen. Allocates the
// pair table on the first call where it is needed (and so may raise std::bad_alloc).
void start_file(BlockRecoder& recoder);

// Converts one block of the file with the composite table as it now stands; `first_block` is
// true for the file's first block, which goes byte by byte: no pair table is built until the
// file turns out to have a second.
void recode_block(BlockRecoder& recoder, std::uint8_t* data, std::size_t length, bool first_block);

// Sets the composite table to the identity.
void reset_composite(CompositeTable& composite);

// True when the composite table sends every high byte to itself: converting with it changes nothing.
bool changes_nothing(const CompositeTable& composite);

// Appends recoding `id` (0-11) to the chain the composite table stands for.
void compose_recoding(CompositeTable& composite, RecodeId id);

// The name of recoding `id` (0-11), for example "koi->alt".
std::string_view recode_name(RecodeId id);

}  // namespace ruskod
