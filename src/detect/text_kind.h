// Telling a first chunk that is no single-byte text: binary data, and UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruskod {

// What a first chunk that holds a high byte before its first NUL is taken for.
enum class TextKind : std::uint8_t { SINGLE_BYTE, BINARY_DATA, UTF8_TEXT };

// The number of bytes before the first NUL among the `length` bytes at `chunk`; `length` when none is NUL.
std::size_t length_before_nul(const std::uint8_t* chunk, std::size_t length);

// True when every high byte of the `length` bytes at `text` belongs to a
// well-formed UTF-8 sequence (RFC 3629), the last one possibly cut off by the
// end, and at least one sequence of two or more bytes is complete.
bool is_utf8_text(const std::uint8_t* text, std::size_t length);

// The kind of a first chunk of `length` bytes whose bytes before the first NUL
// hold a high byte: binary data, else UTF-8 text before the NUL, else single-byte text.
TextKind classify_text(const std::uint8_t* chunk, std::size_t length);

}  // namespace ruskod
