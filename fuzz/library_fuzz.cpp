// Fuzz target: the C library's functions called with arbitrary arguments (null
// pointers, lengths, depths, chains, tables, ids and names), checked against
// what include/ruskod/ruskod.h promises and against the command's own
// detection, which must give the library the same answer; the explained
// detection must give ruskod_detect_chain's.
//
// Input: eight bytes of arguments, then the data.
//   byte 0: the depth, an index into DEPTHS
//   byte 1: bit 0 passes no data, bit 1 no chain, bit 2 no table; bits 3
//           and 5 both set pad the data with NULs up to RUSKOD_DETECT_LIMIT
//           and put its first bytes after them again; bit 4 makes the chain
//           for ruskod_build_table from bytes 2-5 instead of taking the
//           detected one
//   byte 2: that chain's length, read as a signed number
//   bytes 3-5: its steps, four bits each: 0-12 as they are, 13-15 for -1,
//           INT_MAX and INT_MIN (the ten steps take the six nibbles in turn)
//   byte 6: a recoding id, read as a signed number, for ruskod_recoding_name
//   byte 7: how many bytes of the data make the name for ruskod_recoding_id
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chains.h"
#include "detect/detect.h"
#include "detect/sample.h"
#include "detect/text_kind.h"
#include "fuzz_check.h"
#include "recode/recode.h"
#include "ruskod/ruskod.h"

namespace {

using namespace ruskod;

void check(bool condition, const char* what) { ruskod::check(condition, "library_fuzz", what); }

constexpr std::array<int, 16> DEPTHS = {1, 2, 1, 2, 3, 10, 0, -1, 11, INT_MIN, INT_MAX, 4, 5, 9, 2, 1};

// A depth above 2 is passed only for data that is not searched (every chain
// of up to ten recodings would take hours); for data that is, it becomes 1.
constexpr int DEEPEST_SEARCH = 2;

bool searched(const std::vector<std::uint8_t>& data) {
  const std::size_t length = std::min<std::size_t>(data.size(), RUSKOD_DETECT_LIMIT);
  TextSample sample;
  return extract_sample(data.data(), length, sample) && classify_text(data.data(), length) == TextKind::SINGLE_BYTE;
}

RuskodResult expected_result(Verdict verdict) {
  switch (verdict) {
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

bool is_empty_chain(const RuskodChain& chain) {
  if (chain.length != 0) return false;
  for (const int step : chain.steps) {
    if (step != 0) return false;
  }
  for (const char c : chain.names) {
    if (c != '\0') return false;
  }
  return true;
}

// The chain's names, one space apart, as the header promises them.
std::string names_of(const RuskodChain& chain) {
  std::string names;
  for (int k = 0; k < chain.length; ++k) {
    if (k > 0) names += ' ';
    names += RECODE_NAMES[static_cast<std::size_t>(chain.steps[k])];
  }
  return names;
}

RuskodResult check_detection(const std::vector<std::uint8_t>& data, bool no_data, int depth, bool no_chain,
                             RuskodChain& chain) {
  std::memset(&chain, 0xA5, sizeof chain);
  const unsigned char* pointer = no_data ? nullptr : data.data();
  const std::size_t length = data.size();
  const RuskodResult result = ruskod_detect_chain(pointer, length, depth, no_chain ? nullptr : &chain);
  if (no_chain) {
    check(result == RUSKOD_INVALID_ARGUMENT, "detection without a chain to fill was not refused");
    std::memset(&chain, 0, sizeof chain);
    return result;
  }
  if ((no_data && length > 0) || depth < 1 || depth > RUSKOD_MAX_DEPTH) {
    check(result == RUSKOD_INVALID_ARGUMENT, "detection with an invalid argument was not refused");
    check(is_empty_chain(chain), "a refused detection left the chain unset");
    return result;
  }
  if (length == 0) {
    check(result == RUSKOD_NO_RUSSIAN_TEXT && is_empty_chain(chain),
          "empty data is not reported as no Russian text");
    return result;
  }
  // The command's detection of the same bytes: the same answer a second time.
  const Detection detection = detect_chain(data.data(), length, depth);
  check(result == expected_result(detection.verdict),
        "the library's result differs from the command's verdict");
  const std::span<const RecodeId> steps = chain_steps(detection);
  check(chain.length == static_cast<int>(steps.size()),
        "the library's chain has another length than the command's");
  for (int k = 0; k < RUSKOD_MAX_DEPTH; ++k) {
    check(chain.steps[k] == (k < chain.length ? steps[static_cast<std::size_t>(k)] : 0),
          "the library's chain has other steps than the command's, or unused steps are not 0");
  }
  check((result == RUSKOD_CHAIN_FOUND) == (chain.length > 0), "a chain has steps exactly when one was found");
  const std::string names = names_of(chain);
  check(names.size() < RUSKOD_CHAIN_NAMES_SIZE && names == chain.names,
        "the chain's names are not its steps' names");
  for (std::size_t k = names.size(); k < RUSKOD_CHAIN_NAMES_SIZE; ++k) {
    check(chain.names[k] == '\0', "the chain's names are not padded with NULs");
  }
  return result;
}

// The explained detection of the same arguments: the same result and chain as `chain`, the
// detected one, and a record that holds together.
void check_explained(const std::vector<std::uint8_t>& data, bool no_data, int depth, bool no_chain,
                     const RuskodChain& chain, RuskodResult detected) {
  RuskodChain explained;
  RuskodExplanation explanation;
  std::memset(&explained, 0xA5, sizeof explained);
  std::memset(&explanation, 0xA5, sizeof explanation);
  const RuskodResult result = ruskod_detect_explained(no_data ? nullptr : data.data(), data.size(), depth,
                                                      no_chain ? nullptr : &explained, &explanation, nullptr, nullptr);
  check(result == detected, "the explained detection's result differs from ruskod_detect_chain's");
  check(explanation.chosen >= -1 && explanation.chosen < explanation.count && explanation.count >= 0 &&
            explanation.count <= RUSKOD_EXPLAINED_CANDIDATES,
        "the explanation's count or chosen index is out of range");
  if (no_chain) return;
  check(explained.length == chain.length && std::equal(chain.steps, chain.steps + RUSKOD_MAX_DEPTH, explained.steps) &&
            std::strcmp(explained.names, chain.names) == 0,
        "the explained detection's chain differs from ruskod_detect_chain's");
  // Only a text in a single-byte code page is searched; detection may settle one without a search.
  const bool searchable = result == RUSKOD_CHAIN_FOUND || result == RUSKOD_NO_RECODING_NEEDED;
  check(explanation.searched == 0 || (explanation.searched == 1 && searchable),
        "the explanation says a search ran where none can");
  if (explanation.searched == 0) {
    check(explanation.count == 0 && explanation.chosen == -1 && explanation.untouched_score == 0,
          "an explanation without a search is not cleared");
    return;
  }
  for (int k = 1; k < explanation.count; ++k) {
    check(explanation.candidates[k - 1].score >= explanation.candidates[k].score, "the candidates are not best first");
  }
  if (result == RUSKOD_NO_RECODING_NEEDED) {
    check(explanation.chosen == -1 && explanation.chosen_score == explanation.untouched_score,
          "no recoding needed, yet a chain is marked chosen");
  } else {
    if (explanation.chosen >= 0) {
      const RuskodCandidate& chosen = explanation.candidates[explanation.chosen];
      check(chosen.chain.length == chain.length && std::strcmp(chosen.chain.names, chain.names) == 0 &&
                chosen.score == explanation.chosen_score,
            "the candidate marked chosen is not the chain returned");
    }
  }
}

// Builds `table` from `chain`; when that is refused, `table` becomes `fallback`.
void check_table(const RuskodChain* chain, bool no_table, const RuskodTable& fallback, RuskodTable& table) {
  std::memset(&table, 0x5A, sizeof table);
  const RuskodResult result = ruskod_build_table(chain, no_table ? nullptr : &table);
  bool valid = chain != nullptr && !no_table && chain->length >= 0 && chain->length <= RUSKOD_MAX_DEPTH;
  for (int k = 0; valid && k < chain->length; ++k)
    valid = chain->steps[k] >= 0 && chain->steps[k] < RECODE_COUNT;
  if (!valid) {
    check(result == RUSKOD_INVALID_ARGUMENT, "a table was built from invalid arguments");
    table = fallback;
    return;
  }
  check(result == RUSKOD_OK, "a valid chain gave no table");
  const std::span<const RecodeId> steps(chain->steps, static_cast<std::size_t>(chain->length));
  for (int k = 0; k < 128; ++k) {
    check(table.bytes[k] == apply_steps(steps, static_cast<std::uint8_t>(0x80 + k)),
          "the table differs from the chain applied step by step");
  }
}

void check_conversion(std::vector<std::uint8_t> data, bool no_data, const RuskodTable& table, bool no_table) {
  std::vector<std::uint8_t> converted = data;
  const RuskodResult result =
      ruskod_convert_buffer(no_data ? nullptr : converted.data(), converted.size(), no_table ? nullptr : &table);
  const bool refused = no_table || (no_data && !converted.empty());
  check(result == (refused ? RUSKOD_INVALID_ARGUMENT : RUSKOD_OK), "the conversion's result is not what the header says");
  std::array<std::uint8_t, 256> expected;
  for (int b = 0; b < 256; ++b) {
    expected[b] = refused || b < 0x80 ? static_cast<std::uint8_t>(b) : table.bytes[b - 0x80];
  }
  for (std::uint8_t& b : data) b = expected[b];
  check(converted == data, "a byte was converted otherwise than the table says");
}

void check_names(int id, const std::string& name) {
  const char* found = ruskod_recoding_name(id);
  check((found == nullptr) == (id < 0 || id >= RECODE_COUNT), "a name is given exactly for the ids 0 to 11");
  if (found != nullptr) {
    check(found == RECODE_NAMES[static_cast<std::size_t>(id)],
          "a recoding is named otherwise than the command names it");
    check(ruskod_recoding_id(found) == id, "a recoding's name does not lead back to its id");
  }
  check(ruskod_recoding_id(nullptr) == -1, "no name has an id");
  // Every result has a name of its own, and any other value the fixed one.
  // Values from -8 to 7 are those a RuskodResult can hold in C++; the results
  // of the header are among them, the others get the phrase of no result.
  const int value = id % 8;
  const char* result_name = ruskod_result_name(static_cast<RuskodResult>(value));
  check(result_name != nullptr && *result_name != '\0', "a result without a name");
  const bool known = value >= RUSKOD_DOES_NOT_FIT && value <= RUSKOD_UTF8_TEXT;
  check(known == (std::string(result_name) != ruskod_result_name(static_cast<RuskodResult>(7))),
        "a result of the header named as an unknown one, or the reverse");
  check(std::string(ruskod_version()) == RUSKOD_VERSION_STRING, "the library loaded is not the header's version");
  const int by_name = ruskod_recoding_id(name.c_str());
  check(by_name >= -1 && by_name < RECODE_COUNT, "an id out of range");
  for (int k = 0; k < RECODE_COUNT; ++k) {
    check((by_name == k) == (name == RECODE_NAMES[static_cast<std::size_t>(k)]),
          "a name's id is not the recoding of exactly that name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  constexpr std::size_t ARGUMENTS = 8;
  if (size < ARGUMENTS) return -1;
  const std::uint8_t flags = input[1];
  std::vector<std::uint8_t> data(input + ARGUMENTS, input + size);
  if ((flags & 0x28) == 0x28) {
    // What lies past the limit must not count: here, bytes after NUL padding.
    const std::size_t head = std::min<std::size_t>(data.size(), 16);
    data.resize(RUSKOD_DETECT_LIMIT, 0);
    data.insert(data.end(), input + ARGUMENTS, input + ARGUMENTS + head);
  }
  const bool no_data = (flags & 0x01) != 0;
  const bool no_chain = (flags & 0x02) != 0;
  const bool no_table = (flags & 0x04) != 0;
  int depth = DEPTHS[input[0] % DEPTHS.size()];
  if (depth > DEEPEST_SEARCH && !no_data && !no_chain && searched(data)) depth = 1;

  RuskodChain chain;
  const RuskodResult detected = check_detection(data, no_data, depth, no_chain, chain);
  check_explained(data, no_data, depth, no_chain, chain, detected);

  RuskodChain built = chain;
  if ((flags & 0x10) != 0) {
    built.length = static_cast<std::int8_t>(input[2]);
    for (int k = 0; k < RUSKOD_MAX_DEPTH; ++k) {
      const int nibble = (input[3 + k / 2 % 3] >> (4 * (k % 2))) & 0x0F;
      built.steps[k] = nibble < 13 ? nibble : nibble == 13 ? -1 : nibble == 14 ? INT_MAX : INT_MIN;
    }
  }
  // A table of any bytes at all, high or low, for the conversion when none is built.
  RuskodTable any_table;
  for (std::size_t k = 0; k < 128; ++k) any_table.bytes[k] = input[k % size];
  RuskodTable table;
  check_table(no_chain && (flags & 0x10) == 0 ? nullptr : &built, no_table, any_table, table);
  check_conversion(data, no_data, table, no_table);

  const std::size_t name_length = std::min<std::size_t>(input[7] % 12, size - ARGUMENTS);
  std::string name(reinterpret_cast<const char*>(input + ARGUMENTS), name_length);
  name = name.c_str();  // up to its first NUL, as a C caller's string ends
  check_names(static_cast<std::int8_t>(input[6]), name);
  return 0;
}
