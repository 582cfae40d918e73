// The public library: the command's detection and recoding behind include/ruskod/ruskod.h.
#include "ruskod/ruskod.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "detect/detect.h"
#include "recode/recode.h"

namespace ruskod {
namespace {

static_assert(RUSKOD_DEFAULT_DEPTH == DEFAULT_DEPTH);
static_assert(RUSKOD_MAX_DEPTH == MAX_DEPTH_LIMIT);
// Ten names of eight characters, nine spaces between them and the NUL.
static_assert(RUSKOD_CHAIN_NAMES_SIZE == MAX_DEPTH_LIMIT * 9);
static_assert(sizeof(RuskodTable::bytes) == sizeof(RecodeTable));
static_assert(RUSKOD_DETECT_LIMIT == CHUNK_SIZE);

void clear_chain(RuskodChain& chain) {
  chain.length = 0;
  std::fill(std::begin(chain.steps), std::end(chain.steps), 0);
  std::fill(std::begin(chain.names), std::end(chain.names), '\0');
}

void append_step(RuskodChain& chain, RecodeId id) {
  std::string_view name = recode_name(id);
  char* end = chain.names + std::strlen(chain.names);
  if (chain.length > 0) *end++ = ' ';
  std::memcpy(end, name.data(), name.size());
  end[name.size()] = '\0';
  chain.steps[chain.length++] = id;
}

bool valid_chain(const RuskodChain& chain) {
  if (chain.length < 0 || chain.length > RUSKOD_MAX_DEPTH) return false;
  return std::all_of(chain.steps, chain.steps + chain.length,
                     [](int id) { return id >= 0 && id < RECODE_COUNT; });
}

RuskodResult find_chain(const unsigned char* data, std::size_t length, int depth, RuskodChain& chain) {
  const Detection detection = ruskod::detect_chain(data, length, depth);
  for (const RecodeId id : chain_steps(detection)) append_step(chain, id);
  switch (detection.verdict) {
    case Verdict::NO_RUSSIAN_TEXT:
      return RUSKOD_NO_RUSSIAN_TEXT;
    case Verdict::BINARY_DATA:
      return RUSKOD_BINARY_DATA;
    case Verdict::UTF8_TEXT:
      return RUSKOD_UTF8_TEXT;
    case Verdict::NO_RECODING_NEEDED:
      return RUSKOD_NO_RECODING_NEEDED;
    case Verdict::CHAIN_FOUND:
      break;
  }
  return RUSKOD_CHAIN_FOUND;
}

}  // namespace
}  // namespace ruskod

extern "C" {

RuskodResult ruskod_detect_chain(const unsigned char* data, size_t length, int depth, RuskodChain* chain) {
  if (chain == nullptr) return RUSKOD_INVALID_ARGUMENT;
  ruskod::clear_chain(*chain);
  if ((data == nullptr && length > 0) || depth < 1 || depth > RUSKOD_MAX_DEPTH) return RUSKOD_INVALID_ARGUMENT;
  if (length == 0) return RUSKOD_NO_RUSSIAN_TEXT;
  try {
    return ruskod::find_chain(data, length, depth, *chain);
  } catch (const std::bad_alloc&) {
    ruskod::clear_chain(*chain);
    return RUSKOD_OUT_OF_MEMORY;
  } catch (...) {
    // No exception may cross into a C caller.
    ruskod::clear_chain(*chain);
    return RUSKOD_INTERNAL_ERROR;
  }
}

RuskodResult ruskod_build_table(const RuskodChain* chain, RuskodTable* table) {
  if (chain == nullptr || table == nullptr || !ruskod::valid_chain(*chain)) return RUSKOD_INVALID_ARGUMENT;
  ruskod::CompositeTable composite;
  ruskod::reset_composite(composite);
  for (int k = 0; k < chain->length; ++k) ruskod::compose_recoding(composite, chain->steps[k]);
  std::memcpy(table->bytes, composite.bytes.data(), sizeof table->bytes);
  return RUSKOD_OK;
}

void ruskod_convert_buffer(unsigned char* data, size_t length, const RuskodTable* table) {
  if (data == nullptr || table == nullptr) return;
  ruskod::CompositeTable composite;
  std::memcpy(composite.bytes.data(), table->bytes, sizeof table->bytes);
  composite.bytes[128] = 0;
  ruskod::recode_buffer(data, length, composite);
}

const char* ruskod_recoding_name(int id) {
  // The names are string literals, so each view ends in a NUL.
  if (id < 0 || id >= ruskod::RECODE_COUNT) return nullptr;
  return ruskod::recode_name(id).data();
}

int ruskod_recoding_id(const char* name) {
  if (name == nullptr) return -1;
  for (int id = 0; id < ruskod::RECODE_COUNT; ++id) {
    if (ruskod::recode_name(id) == name) return id;
  }
  return -1;
}

}  // extern "C"
