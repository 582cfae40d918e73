// The blocks a file is read and written in, the groups of them an in-place rewrite writes back,
// and what the run keeps from one file to the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "detect/detect.h"
#include "detect/utf8_detect.h"
#include "recode/recode.h"
#include "recode/utf8_chain.h"
#include "recode/utf8_table.h"
#include "run/resume_record.h"

namespace ruskod {

// Files are read and written in blocks of this many bytes: a multiple of the page size, so that
// the kernel moves whole pages, and no less than the chunk that detection looks at, which is the
// start of a file's first block.
inline constexpr std::size_t IO_BLOCK_SIZE = std::size_t{128} * 1024;
static_assert(IO_BLOCK_SIZE % 4096 == 0 && IO_BLOCK_SIZE >= CHUNK_SIZE,
              "whole pages, and the first block holds the first chunk");

// The blocks start on a page (reserve_blocks, where they are allocated, says why).
inline constexpr std::size_t IO_BLOCK_ALIGNMENT = 4096;

// A file rewritten in place is written back a group of blocks at a time, each group after the
// resume record that names it: one block at first, then as many as have been written back so
// far, up to this many, 2.5 MiB. A write of the record costs about what converting a block does,
// so the groups grow with the file, as long as the record of a group, a witness a page, fits the
// attribute of one ext4 block (4 KiB) with room to spare.
inline constexpr std::size_t GROUP_BLOCKS = 20;

// Frees the blocks, which are allocated aligned to IO_BLOCK_ALIGNMENT.
struct AlignedBlocksDelete {
  void operator()(std::uint8_t* blocks) const {
    ::operator delete[](blocks, std::align_val_t{IO_BLOCK_ALIGNMENT});
  }
};

// What the run keeps from one file to the next, so that a file of many small ones allocates
// nothing once the first is done: the block buffer, the conversion's tables and detection's
// buffers. Everything a file needs is had before its first byte is written back.
struct FileBuffers {
  BlockRecoder recoder;
  DetectBuffers detect;
  // `blocks` blocks of IO_BLOCK_SIZE bytes, left unset: one for the first file, more for a file
  // rewritten in place that is long enough to be written back a group of blocks at a time.
  std::unique_ptr<std::uint8_t[], AlignedBlocksDelete> block;
  std::size_t blocks = 0;
  std::string record;  // the text of a resume record, its room kept from file to file
  std::array<std::uint8_t, RECORD_PAGE> page{};  // a page read for the record's witnesses
  // Under -u: detection through UTF-8; what the file's chain is written by (for a chain of
  // recodings alone, the UTF-8 form of each byte in the plan's table, a byte converting on its
  // own; for one with UTF-8 steps, the stages that carry from block to block) and room for a
  // block's UTF-8 form (utf8_chain_room), allocated for the first file written so.
  Utf8DetectBuffers utf8_detect;
  Utf8ChainPlan utf8_plan;
  Utf8ChainCarry utf8_carry;
  Utf8ChainBuffers utf8_stages;
  std::unique_ptr<std::uint8_t[]> utf8_block;
};

// Has room for `blocks` blocks; memory is asked for only here, before a file's first byte is
// written back.
void reserve_blocks(FileBuffers& buffers, std::size_t blocks);

// The blocks that `bytes` bytes take, no more than a group.
std::size_t blocks_for(std::uint64_t bytes);

}  // namespace ruskod
