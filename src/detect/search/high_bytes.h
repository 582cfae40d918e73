// High bytes, the only bytes a recoding changes.
#pragma once

namespace ruskod {
namespace search {

// Bytes 0x80-0xFF; a high byte is often held as its offset from 0x80 (0..127).
inline constexpr int HIGH_BYTE_COUNT = 128;

}  // namespace search
}  // namespace ruskod
