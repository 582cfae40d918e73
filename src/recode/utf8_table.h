// Text written as UTF-8 by the meaning of its bytes: a chain of recodings turned into one table of
// each byte's UTF-8 form, and the conversion of a block through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "recode/code_pages.h"
#include "recode/recode.h"

namespace ruskod {

// Recoding `id` (0-11) by meaning: entry k is the byte of the target page that holds the
// character byte 0x80 + k stands for in the source page, or the fixed table's byte where the
// target page has no such character. It agrees with the fixed table on the 66 Russian letters.
const RecodeTable& meaning_table(RecodeId id);

// One byte's UTF-8 form: 1 to MAX_PAGE_UTF8 bytes, the rest 0, and their count. Four bytes, so
// that a form is stored with one move.
struct Utf8Form {
  std::array<std::uint8_t, MAX_PAGE_UTF8> bytes{};
  std::uint8_t length = 1;
};
static_assert(sizeof(Utf8Form) == 4, "a form is one 32-bit move");

// The UTF-8 form of each of the 256 bytes of a text at the end of its chain.
struct Utf8Table {
  std::array<Utf8Form, 256> forms{};
};

// The page a text's bytes are read in once chain `steps` is applied: the source page of a last
// step X->alt, which is then not applied, and otherwise CP866, the page detection judged the
// text in (also for the empty chain).
CodePage final_page(std::span<const RecodeId> steps);

// The table of chain `steps` (each 0-11): every step X->Y applied by meaning up to the last, a
// last step X->alt left out, and the bytes then read in final_page(steps).
void build_utf8_table(std::span<const RecodeId> steps, Utf8Table& table);

// How many bytes the UTF-8 form of the `length` bytes at `data` takes.
std::size_t utf8_length(const Utf8Table& table, const std::uint8_t* data, std::size_t length);

// Writes the UTF-8 form of the `length` bytes at `data` to `out`, which has room for `room` bytes,
// at least that form's length (MAX_PAGE_UTF8 bytes a byte always is), and returns how many it
// wrote; nothing is written past `room`. Every byte converts on its own, so a file converts block
// by block wherever its blocks are cut.
std::size_t write_utf8(const Utf8Table& table, const std::uint8_t* data, std::size_t length,
                       std::uint8_t* out, std::size_t room);

}  // namespace ruskod
