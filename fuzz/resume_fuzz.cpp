// Fuzz target: the resume record never has a byte converted twice. A file is rewritten in place
// once, whole, on the in-memory file system of tests/fakes, which keeps every record the run
// writes; then one of those records is put on the file as another moment of the same rewrite
// left its bytes (converted up to a page, a copy behind or ahead of the record, converted to
// its end, or put back as it was), and the file is run again, in place or with -o. The model of
// the bytes: a run that ends with status 0 leaves exactly what the uninterrupted rewrite left
// (no byte converted twice, none left as it was), and one that ends with status 8 writes
// nothing. A record the fuzzer has changed a byte of (a crafted record) is held only to ending
// with status 0 or 8, the file its length, and each byte converted at most once by the run.
//
// Input: a control byte (bit 0: -o, bit 1: the record crafted, bits 2-3: where the bytes stand:
// converted up to a page, twice as often as to the end or not at all),
// two bytes of the file's length past 4 KiB (in 64-byte steps, up to 1.5 MiB), a byte that
// picks the record, two that pick the moment of the bytes, two that say where and what the
// crafted byte is, then the layout of the text: each byte a line of Russian in KOI8-R, or a run
// of ASCII of (byte - 199) x 700 bytes for a byte of 200 or more, taken in turn until the file
// is full.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakes/memory_file_system.h"
#include "fuzz_check.h"
#include "run/run.h"
#include "support/argument_vector.h"

namespace {

using namespace ruskod;
using test::MemoryFiles;
using test::MemoryFileSystem;

void check(bool condition, const char* what) { ruskod::check(condition, "resume_fuzz", what); }

constexpr std::size_t PAGE = 4096;
constexpr std::size_t HEADER = 10;
// Files of up to 1.5 MiB: five groups of a rewrite, each longer than the last.
constexpr std::size_t MAX_STEPS = 24000;

constexpr char KOI8_LINE[] =
    "\xF5\xD4\xD2\xCF\xCD \xCE\xC1\xC4 \xD2\xC5\xCB\xCF\xCA \xD0\xCF\xC4\xCE\xD1\xCC\xD3\xD1 "
    "\xCC\xA3\xC7\xCB\xC9\xCA \xD4\xD5\xCD\xC1\xCE, \xC9 \xD3\xD4\xC1\xD2\xD9\xCA \xD0\xC1\xD2\xCF\xCD "
    "\xCD\xC5\xC4\xCC\xC5\xCE\xCE\xCF \xCF\xD4\xCF\xDB\xA3\xCC \xCF\xD4 \xC2\xC5\xD2\xC5\xC7\xC1.\n";

const std::string NAME = "/f";

// The text of the file, laid out as the input says.
std::vector<std::uint8_t> make_text(std::size_t size, const std::uint8_t* layout, std::size_t parts) {
  std::vector<std::uint8_t> text;
  text.reserve(size + 1000000);
  for (std::size_t k = 0; text.size() < size; ++k) {
    const std::uint8_t part = parts == 0 ? 0 : layout[k % parts];
    if (part < 200) {
      text.insert(text.end(), KOI8_LINE, KOI8_LINE + sizeof KOI8_LINE - 1);
    } else {
      text.insert(text.end(), static_cast<std::size_t>(part - 199) * 700, 'a');
    }
  }
  text.resize(size);
  return text;
}

// A run of ruskod on the file, in place or to /out: its exit status.
int run(MemoryFileSystem& system, bool to_destination) {
  std::vector<std::string> arguments = {"-q", "-n1"};
  if (to_destination) arguments.insert(arguments.end(), {"-o", "/out"});
  arguments.push_back(NAME);
  const test::ArgumentVector argument_vector(arguments);
  return run_program(argument_vector, system.system());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < HEADER + 1) return -1;
  const bool to_destination = (data[0] & 1) != 0;
  const bool crafted = (data[0] & 2) != 0;
  const int moment = (data[0] >> 2) & 3;
  const std::size_t length = PAGE + 1 + static_cast<std::size_t>(data[1] | data[2] << 8) % MAX_STEPS * 64;
  const std::vector<std::uint8_t> original = make_text(length, data + HEADER, size - HEADER);

  // The uninterrupted rewrite, and every record it wrote.
  MemoryFiles start;
  test::add_file(start, NAME, std::string(original.begin(), original.end()));
  MemoryFileSystem whole(start);
  check(run(whole, false) == 0, "the uninterrupted rewrite failed");
  const std::vector<std::uint8_t> converted = whole.files().nodes[test::find_node(whole.files(), NAME)].bytes;
  const std::vector<std::string>& records = whole.record_history();
  if (records.empty()) return 0;
  std::string record = records[data[3] % records.size()];
  if (crafted)
    record[static_cast<std::size_t>(data[7] | data[8] << 8) % record.size()] = static_cast<char>(data[9]);

  // The bytes as another moment of the same rewrite left them: converted up to a page boundary
  // (anywhere, so that the copy may be behind or ahead of the record), to the end, or not at all.
  const std::size_t pages = (length + PAGE - 1) / PAGE;
  std::size_t cut = 0;
  switch (moment) {
    case 0:
    case 1:
      cut = std::min(length, static_cast<std::size_t>(data[4] | data[5] << 8) % (pages + 1) * PAGE);
      break;
    case 2:
      cut = length;
      break;
    default:
      break;
  }
  std::vector<std::uint8_t> state(converted.begin(), converted.begin() + static_cast<std::ptrdiff_t>(cut));
  state.insert(state.end(), original.begin() + static_cast<std::ptrdiff_t>(cut), original.end());

  MemoryFiles before;
  const int node = test::add_file(before, NAME, std::string(state.begin(), state.end()));
  before.nodes[node].record = record;
  MemoryFileSystem again(before);
  const int status = run(again, to_destination);
  const std::vector<std::uint8_t>& after = again.files().nodes[test::find_node(again.files(), NAME)].bytes;
  const std::optional<std::string> out = test::file_bytes(again.files(), "/out");
  const std::vector<std::uint8_t> result =
      to_destination ? std::vector<std::uint8_t>(out ? out->begin() : std::string::const_iterator{},
                                                 out ? out->end() : std::string::const_iterator{})
                     : after;

  check(status == 0 || status == 8, "a status other than 0 or 8");
  check(after.size() == length, "the file changed its length");
  check(!to_destination || after == state, "-o wrote to its input");
  check(again.open_handles() == 0, "a file was left open");
  if (crafted) {
    // Whatever a crafted record says: a refused file is not written, and no conversion touches a
    // byte below 0x80 or makes a high byte low.
    check(status == 0 || after == state, "a run that refused the file wrote to it");
    check(status != 0 || result.size() == length, "a run that succeeded wrote another length");
    for (std::size_t i = 0; i < std::min(result.size(), length); ++i) {
      check(state[i] < 0x80 ? result[i] == state[i] : result[i] >= 0x80,
            "a byte changed its half of the table");
    }
    return 0;
  }
  if (status == 0) {
    check(result == converted, "a run that succeeded left bytes converted twice, or not at all");
    if (!to_destination) {
      check(!again.files().nodes[test::find_node(again.files(), NAME)].record.has_value(),
            "a record was left on a file finished in place");
    }
  } else {
    check(after == state, "a run that refused the file wrote to it");
    check(!to_destination || result.empty(), "a run that refused the file wrote some of it to -o");
  }
  return 0;
}
