// Fuzz target: arbitrary argument vectors through run_program, run on real files
// in a scratch directory, checked against a model of what the run may do to them.
//
// Input: the arguments, one per line, up to the first empty line; the bytes
// after it are the contents of the file "a". The file "b" holds 30000 bytes:
// a line of KOI8-R text, ASCII, and KOI8-R text again across the boundary
// between its two chunks.
//
// Kept out of the fuzzed space, so that the target stays a pure function of its
// input and cannot harm the machine:
// - "-" as an input or as the -o name: it would read the fuzzer's standard
//   input, and closing standard input or output lasts for the rest of the
//   process, so every later run would behave differently;
// - names with "/": they could reach files outside the scratch directory
//   (names without one can only be entries of it, or "." and "..", which are
//   directories and cannot be written);
// - arguments holding a NUL byte, which no argument vector can carry;
// - depths above 2: every candidate of the search rescans the sample, and
//   under the sanitizers a deeper search takes most of a second (the
//   detection target covers depth 3).
// The program's messages go to standard error, which run.sh discards with
// -close_fd_mask; sanitizer and fuzzer reports still get through.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "run/command_line.h"
#include "run/run.h"
#include "run/stream_system.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_ARGUMENTS = 8;
constexpr std::size_t MAX_ARGUMENT_LENGTH = 64;
constexpr int MAX_FUZZED_DEPTH = 2;

// One line of KOI8-R text, for the file "b".
constexpr char KOI8_LINE[] =
    "\xF5\xD4\xD2\xCF\xCD \xCE\xC1\xC4 \xD2\xC5\xCB\xCF\xCA \xD0\xCF\xC4\xCE\xD1\xCC\xD3\xD1 "
    "\xCC\xA3\xC7\xCB\xC9\xCA \xD4\xD5\xCD\xC1\xCE, \xC9 \xD3\xD4\xC1\xD2\xD9\xCA \xD0\xC1\xD2\xCF\xCD "
    "\xCD\xC5\xC4\xCC\xC5\xCE\xCE\xCF \xCF\xD4\xCF\xDB\xA3\xCC \xCF\xD4 \xC2\xC5\xD2\xC5\xC7\xC1. "
    "\xED\xD9 \xD3\xC9\xC4\xC5\xCC\xC9 \xCE\xC1 \xD3\xCB\xC1\xCD\xC5\xCA\xCB\xC5 \xD5 "
    "\xD0\xD2\xC9\xDE\xC1\xCC\xC1 \xC9 \xD3\xDE\xC9\xD4\xC1\xCC\xC9 \xCC\xCF\xC4\xCB\xC9.\n";

// Little Russian in the first chunk keeps the sample, and so each run, short.
std::string file_b_contents() {
  std::string text = KOI8_LINE;
  while (text.size() < 24900) text += "plain ASCII text between the two Russian parts\n";
  while (text.size() < 30000) text += KOI8_LINE;
  text.resize(30000);
  return text;
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

fs::path scratch;
fs::path start_directory;

void check(bool condition, const char* what) { ruskod::check(condition, "command_line_fuzz", what); }

// What the run's outcome may be, from its steps alone, and the length each
// file must have when it ends with status 0.
struct Model {
  bool usage = false;  // the run ends with the usage text (status 10)
  std::map<std::string, std::uintmax_t> lengths;
};

Model model_run(const std::vector<ruskod::Step>& steps, std::map<std::string, std::uintmax_t> lengths) {
  Model model;
  std::optional<std::string> destination;
  bool any_input = false;
  for (const ruskod::Step& step : steps) {
    if (step.kind == ruskod::StepKind::WARRANTY) {
      model.lengths = lengths;
      return model;
    }
    if (step.kind == ruskod::StepKind::USAGE_ERROR) {
      model.usage = true;
      return model;
    }
    const std::string value(step.value);
    if (step.kind == ruskod::StepKind::OUTPUT) {
      destination = value;
      lengths[value] = 0;
    }
    if (step.kind == ruskod::StepKind::INPUT) {
      any_input = true;
      // An input that does not exist may be created empty; one that cannot be
      // read ends the run with status 8, which the model does not predict.
      const std::uintmax_t length = lengths.count(value) ? lengths[value] : 0;
      if (destination) {
        lengths[*destination] += length;
      } else {
        lengths[value] = length;
      }
    }
  }
  model.usage = !any_input;
  model.lengths = lengths;
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "ruskod-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  start_directory = fs::current_path();
  ruskod::keep_report_stream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t blank = input.find("\n\n");
  const std::string list = input.substr(0, blank);
  const std::string contents = blank == std::string::npos ? std::string() : input.substr(blank + 2);

  std::vector<std::string> arguments;
  for (std::size_t start = 0; start <= list.size() && !list.empty();) {
    const std::size_t end = std::min(list.find('\n', start), list.size());
    arguments.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  if (arguments.size() > MAX_ARGUMENTS) return -1;
  for (const std::string& a : arguments) {
    if (a.size() > MAX_ARGUMENT_LENGTH || a.find('\0') != std::string::npos) return -1;
  }
  const std::vector<ruskod::Step> steps = ruskod::parse_command_line(arguments);
  for (const ruskod::Step& step : steps) {
    if (step.kind == ruskod::StepKind::DEPTH && step.depth > MAX_FUZZED_DEPTH) return -1;
    if (step.kind == ruskod::StepKind::INPUT || step.kind == ruskod::StepKind::OUTPUT) {
      if (step.value == "-" || step.value.find('/') != std::string::npos) return -1;
    }
  }

  // A fresh directory holding a and b.
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) fs::remove_all(entry.path());
  static const std::string b = file_b_contents();
  std::map<std::string, std::string> before = {{"a", contents}, {"b", b}};
  for (const auto& [name, bytes] : before) write_whole(scratch / name, bytes);

  // The run's names are relative to the scratch directory; libFuzzer's own
  // paths are relative to where it started.
  fs::current_path(scratch);
  ruskod::SystemStreamState state;
  const int status = ruskod::run_program(arguments, ruskod::system_streams(state));
  fs::current_path(start_directory);
  check(status == 0 || status == 8 || status == 10, "exit status other than 0, 8 or 10");

  std::set<std::string> names = {"a", "b"};
  std::set<std::string> destinations;
  for (const ruskod::Step& step : steps) {
    if (step.kind == ruskod::StepKind::INPUT) names.insert(std::string(step.value));
    if (step.kind == ruskod::StepKind::OUTPUT) {
      names.insert(std::string(step.value));
      destinations.insert(std::string(step.value));
    }
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
    check(names.count(entry.path().filename().string()) == 1, "a file that no argument names appeared");
  }

  // A file that is no destination is only ever rewritten in place: same length,
  // every byte below 0x80 as it was, every high byte still high.
  for (const auto& [name, old_bytes] : before) {
    if (destinations.count(name)) continue;
    const std::string now = read_whole(scratch / name);
    check(now.size() == old_bytes.size(), "an input changed its length");
    for (std::size_t i = 0; i < now.size(); ++i) {
      const auto was = static_cast<unsigned char>(old_bytes[i]);
      const auto is = static_cast<unsigned char>(now[i]);
      check(was < 0x80 ? is == was : is >= 0x80, "a byte below 0x80 changed, or a high byte became low");
    }
  }

  std::map<std::string, std::uintmax_t> lengths;
  for (const auto& [name, bytes] : before) lengths[name] = bytes.size();
  const Model model = model_run(steps, lengths);
  if (status == 10) check(model.usage, "status 10 for a well-formed command line");
  if (status == 0) {
    check(!model.usage, "status 0 for a malformed command line");
    for (const auto& [name, length] : model.lengths) {
      std::error_code error;
      const std::uintmax_t actual = fs::file_size(scratch / name, error);
      check(!error || length == 0, "a file the run should have left is missing");
      if (!error) check(actual == length, "a file's length differs from what the run wrote into it");
    }
  }
  return 0;
}
