// The public library: the command's detection and recoding behind include/ruskod/ruskod.h.
#include "ruskod/ruskod.h"

#include <algorithm>
#include <cstddef>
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
// The records belong to version 1 of the interface, so their layout (here for
// a 4-byte int) must stay as it is.
static_assert(offsetof(RuskodChain, steps) == 4 && offsetof(RuskodChain, names) == 44 &&
              sizeof(RuskodChain) == 136);
static_assert(sizeof(RuskodTable) == 128);

// Runs `body` and turns whatever it throws into a result, so that no
// exception reaches a C caller.
template <typename Body>
RuskodResult guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return RUSKOD_OUT_OF_MEMORY;
  } catch (...) {
    return RUSKOD_INTERNAL_ERROR;
  }
}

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

// No exception leaves these functions: the work that may throw runs under
// guarded or a catch of its own, and the first two only return literals.
extern "C" {

const char* ruskod_version(void) { return RUSKOD_VERSION_STRING; }

const char* ruskod_result_name(RuskodResult result) {
  // A C caller may pass any int; read as an enumeration outside its values,
  // that would be undefined in C++, so the value is taken as the int it is.
  static_assert(sizeof(RuskodResult) == sizeof(int));
  int value;
  std::memcpy(&value, &result, sizeof value);
  switch (value) {
    case RUSKOD_OK:
      return "success";
    case RUSKOD_CHAIN_FOUND:
      return "chain found";
    case RUSKOD_NO_RECODING_NEEDED:
      return "no recoding needed";
    case RUSKOD_NO_RUSSIAN_TEXT:
      return "no Russian text";
    case RUSKOD_BINARY_DATA:
      return "binary data";
    case RUSKOD_UTF8_TEXT:
      return "UTF-8 text";
    case RUSKOD_INVALID_ARGUMENT:
      return "invalid argument";
    case RUSKOD_OUT_OF_MEMORY:
      return "out of memory";
    case RUSKOD_INTERNAL_ERROR:
      return "internal error";
  }
  return "unknown result";
}

RuskodResult ruskod_detect_chain(const unsigned char* data, size_t length, int depth, RuskodChain* chain) {
  if (chain == nullptr) return RUSKOD_INVALID_ARGUMENT;
  ruskod::clear_chain(*chain);
  if ((data == nullptr && length > 0) || depth < 1 || depth > RUSKOD_MAX_DEPTH) return RUSKOD_INVALID_ARGUMENT;
  if (length == 0) return RUSKOD_NO_RUSSIAN_TEXT;
  const RuskodResult result =
      ruskod::guarded([&] { return ruskod::find_chain(data, length, depth, *chain); });
  if (result < 0) ruskod::clear_chain(*chain);
  return result;
}

RuskodResult ruskod_build_table(const RuskodChain* chain, RuskodTable* table) {
  if (chain == nullptr || table == nullptr || !ruskod::valid_chain(*chain)) return RUSKOD_INVALID_ARGUMENT;
  return ruskod::guarded([&] {
    ruskod::CompositeTable composite;
    ruskod::reset_composite(composite);
    for (int k = 0; k < chain->length; ++k) ruskod::compose_recoding(composite, chain->steps[k]);
    std::memcpy(table->bytes, composite.bytes.data(), sizeof table->bytes);
    return RUSKOD_OK;
  });
}

RuskodResult ruskod_convert_buffer(unsigned char* data, size_t length, const RuskodTable* table) {
  if ((data == nullptr && length > 0) || table == nullptr) return RUSKOD_INVALID_ARGUMENT;
  if (length == 0) return RUSKOD_OK;
  return ruskod::guarded([&] {
    ruskod::CompositeTable composite;
    std::memcpy(composite.bytes.data(), table->bytes, sizeof table->bytes);
    composite.bytes[128] = 0;
    ruskod::recode_buffer(data, length, composite);
    return RUSKOD_OK;
  });
}

const char* ruskod_recoding_name(int id) {
  // The names are string literals, so each view ends in a NUL.
  if (id < 0 || id >= ruskod::RECODE_COUNT) return nullptr;
  try {
    return ruskod::recode_name(id).data();
  } catch (...) {
    return nullptr;
  }
}

int ruskod_recoding_id(const char* name) {
  if (name == nullptr) return -1;
  try {
    for (int id = 0; id < ruskod::RECODE_COUNT; ++id) {
      if (ruskod::recode_name(id) == name) return id;
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
