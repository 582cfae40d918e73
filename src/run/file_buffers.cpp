// The block buffer, allocated once it is known how many blocks a file needs.
#include "run/file_buffers.h"

#include <algorithm>

namespace ruskod {

void reserve_blocks(FileBuffers& buffers, std::size_t blocks) {
  if (buffers.blocks >= blocks) return;
  // Left unset: each read fills the bytes that are then used. Aligned to a page: the kernel
  // copies between the page cache and a block that is not 64-byte aligned several times slower
  // on some processors.
  buffers.block.reset(static_cast<std::uint8_t*>(
      ::operator new[](blocks* IO_BLOCK_SIZE, std::align_val_t{IO_BLOCK_ALIGNMENT})));
  buffers.blocks = blocks;
}

std::size_t blocks_for(std::uint64_t bytes) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>((bytes + IO_BLOCK_SIZE - 1) / IO_BLOCK_SIZE, GROUP_BLOCKS));
}

}  // namespace ruskod
