// The byte recoder and the composite table.
#include "recode/recode.h"

#include <cstring>

#include "recode/recode_tables.h"

namespace ruskod {

const RecodeTable& recode_table(RecodeId id) { return RECODE_TABLES[static_cast<std::size_t>(id)]; }

void recode_in_place(std::uint8_t* text, const RecodeTable& table) {
  for (; *text != 0; ++text) {
    if (*text >= 0x80) *text = table[*text - 0x80];
  }
}

void recode_in_place(std::uint8_t* text, RecodeId id, const CompositeTable& composite) {
  if (id == COMPOSITE_RECODE) {
    RecodeTable table;
    std::memcpy(table.data(), composite.bytes.data(), table.size());
    recode_in_place(text, table);
  } else {
    recode_in_place(text, recode_table(id));
  }
}

void recode_buffer(std::uint8_t* data, std::size_t length, const CompositeTable& composite) {
  // A full 256-entry table keeps the loop free of branches.
  std::array<std::uint8_t, 256> full;
  for (int b = 0; b < 128; ++b) full[b] = static_cast<std::uint8_t>(b);
  std::memcpy(full.data() + 128, composite.bytes.data(), 128);
  for (std::size_t i = 0; i < length; ++i) data[i] = full[data[i]];
}

void reset_composite(CompositeTable& composite) {
  for (int k = 0; k < 128; ++k) composite.bytes[k] = static_cast<std::uint8_t>(0x80 + k);
  composite.bytes[128] = 0;
}

void compose_recoding(CompositeTable& composite, RecodeId id) {
  // Every entry is a high byte and every table maps into 0x80-0xFF, so all 128
  // entries are converted and the terminating NUL stays in place.
  recode_in_place(composite.bytes.data(), recode_table(id));
}

std::string_view recode_name(RecodeId id) { return RECODE_NAMES[static_cast<std::size_t>(id)]; }

}  // namespace ruskod
