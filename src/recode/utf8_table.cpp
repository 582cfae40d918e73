// The recodings by meaning, the table of a chain, and a block written through it.
#include "recode/utf8_table.h"

#include <cstring>

#include "recode/recode_tables.h"

namespace ruskod {
namespace {

// Every character of the pages lies below this: each page's bytes are found from it by a table.
constexpr char32_t CHARACTER_LIMIT = 0x2600;

// For each character below CHARACTER_LIMIT, the byte of a page that stands for it, or 0.
using PageBytes = std::array<std::uint8_t, CHARACTER_LIMIT>;

constexpr PageBytes make_page_bytes(CodePage page) {
  PageBytes bytes{};
  const PageCharacters& characters = page_characters(page);
  for (std::size_t k = 0; k < characters.size(); ++k) {
    if (characters[k] >= CHARACTER_LIMIT) throw "a character past CHARACTER_LIMIT";
    bytes[characters[k]] = static_cast<std::uint8_t>(0x80 + k);
  }
  return bytes;
}

constexpr std::array<RecodeTable, RECODE_COUNT> make_meaning_tables() {
  std::array<RecodeTable, RECODE_COUNT> tables{};
  for (RecodeId id = 0; id < RECODE_COUNT; ++id) {
    const auto at = static_cast<std::size_t>(id);
    const PageBytes target = make_page_bytes(target_page(id));
    const PageCharacters& source = page_characters(source_page(id));
    for (std::size_t k = 0; k < 128; ++k) {
      const std::uint8_t byte = target[source[k]];
      tables[at][k] = byte != 0 ? byte : RECODE_TABLES[at][k];
    }
  }
  return tables;
}

// Built from the pages' characters (checked against iconv by code_pages_test) and the fixed
// tables at compile time; utf8_table_test checks them against iconv along each recoding.
constexpr std::array<RecodeTable, RECODE_COUNT> MEANING_TABLES = make_meaning_tables();

bool ends_in_alt(std::span<const RecodeId> steps) {
  return !steps.empty() && target_page(steps.back()) == CodePage::ALT;
}

}  // namespace

const RecodeTable& meaning_table(RecodeId id) { return MEANING_TABLES[static_cast<std::size_t>(id)]; }

CodePage final_page(std::span<const RecodeId> steps) {
  return ends_in_alt(steps) ? source_page(steps.back()) : CodePage::ALT;
}

void build_utf8_table(std::span<const RecodeId> steps, Utf8Table& table) {
  const std::span<const RecodeId> applied = ends_in_alt(steps) ? steps.first(steps.size() - 1) : steps;
  const CodePage page = final_page(steps);
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    if (byte >= 0x80) {
      for (const RecodeId id : applied) byte = meaning_table(id)[byte - 0x80];
    }
    Utf8Form& form = table.forms[static_cast<std::size_t>(b)];
    form.bytes.fill(0);
    form.length = static_cast<std::uint8_t>(encode_utf8(character_of(page, byte), form.bytes.data()));
  }
}

std::size_t utf8_length(const Utf8Table& table, const std::uint8_t* data, std::size_t length) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < length; ++i) total += table.forms[data[i]].length;
  return total;
}

std::size_t write_utf8(const Utf8Table& table, const std::uint8_t* data, std::size_t length,
                       std::uint8_t* out, std::size_t room) {
  std::uint8_t* const start = out;
  std::uint8_t* const end = out + room;
  std::size_t i = 0;
  // Each form is stored as four bytes, and the next is written over the ones it did not use.
  // Every byte after this one takes at least one byte, so that a store goes at most two bytes
  // past the form's end: while there are four bytes of room, and this is not the last byte, the
  // store stays inside. Where a caller gives no more room than the form needs, its last few bytes
  // are written exactly.
  while (i + 1 < length && end - out >= 4) {
    // Eight bytes of ASCII at once, as whole lines of markup or Latin words come.
    if (i + 8 < length) {
      std::uint64_t eight;
      std::memcpy(&eight, data + i, 8);
      if ((eight & 0x8080808080808080U) == 0) {
        std::memcpy(out, data + i, 8);
        out += 8;
        i += 8;
        continue;
      }
    }
    const Utf8Form& form = table.forms[data[i]];
    std::memcpy(out, &form, sizeof form);
    out += form.length;
    ++i;
  }
  for (; i < length; ++i) {
    const Utf8Form& form = table.forms[data[i]];
    std::memcpy(out, form.bytes.data(), form.length);
    out += form.length;
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace ruskod
