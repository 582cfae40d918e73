// Fuzz target: arbitrary argument vectors through run_program, on the
// in-memory file system of tests/fakes (no file is touched and the working
// directory never changes), checked against a model of the run: the exit
// status, every message but the -v trace, every file's bytes and what
// standard output received must be what the model works out step by step.
//
// Input: a control byte, then the arguments one per line up to the first
// empty line, then the bytes of the file "a" up to the next empty line, then
// the bytes of standard input. The working directory /home/user also holds
// "b" (26000 bytes: a line of KOI8-R text, ASCII, and KOI8-R text across the
// boundary between its two chunks), "c" (the line four times in Windows-1251), the
// directory "d" with a CP866 file "e", and as the control byte asks, "l", a
// second name of "a".
//   bit 0:    standard input is on "a" (as `<a`) rather than a pipe of its own
//   bits 1-2: standard output is a pipe (0, 1), appends to "a" (2, as `>>a`)
//             or to "out" (3, which then exists, empty)
//   bit 3:    another run holds the lock of "b"
//   bit 4:    "l" is a hard link to "a"
//   bits 5-6: "b" carries a resume record: none (0), one that says its first
//             RESUMED_BYTES are converted, as they are (1), the same on "b" put back
//             as it was (2), or one of another size (3)
// A name that leads to "b", "c" or "d" has that letter in it, so those files
// are made only for the arguments that hold it: under the sanitizers, copying
// the long file costs more than most runs.
//
// The steps are checked against a walk of the command line's rules written
// out here, before the run is: a usage error anywhere up to a -w leaves that
// error alone, -- ends the options, an -o needs an input after it, and a
// --help or --version up to there is all that is done.
//
// The run is given "-n1" before the arguments, and arguments asking for a
// deeper search are left out: under the sanitizers a search of depth 2 costs
// five of depth 1, the fuzzer keeps such inputs for the hit counts the search
// adds, and the run's plumbing is the same at every depth (the detection,
// search and library targets search at depth 2; tests/run/run_test.cpp checks
// that -n sets the depth). So are arguments holding a NUL byte, which no
// argument vector can carry.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chains.h"
#include "detect/detect.h"
#include "detect/utf8_detect.h"
#include "fakes/memory_file_system.h"
#include "fuzz_check.h"
#include "recode/recode.h"
#include "recode/utf8_chain.h"
#include "recode/utf8_table.h"
#include "run/command_line.h"
#include "run/report.h"
#include "run/run.h"
#include "run/system.h"
#include "run/texts.h"
#include "support/argument_vector.h"

namespace {

using namespace ruskod;
using test::MemoryFiles;
using test::MemoryFileSystem;

void check(bool condition, const char* what) { ruskod::check(condition, "command_line_fuzz", what); }

constexpr std::size_t MAX_ARGUMENTS = 8;
constexpr std::size_t MAX_ARGUMENT_LENGTH = 64;
constexpr int MAX_FUZZED_DEPTH = 1;
const std::string HOME = "/home/user";

// One line of KOI8-R text, for the files "b", "c" and "d/e".
constexpr char KOI8_LINE[] =
    "\xF5\xD4\xD2\xCF\xCD \xCE\xC1\xC4 \xD2\xC5\xCB\xCF\xCA \xD0\xCF\xC4\xCE\xD1\xCC\xD3\xD1 "
    "\xCC\xA3\xC7\xCB\xC9\xCA \xD4\xD5\xCD\xC1\xCE, \xC9 \xD3\xD4\xC1\xD2\xD9\xCA \xD0\xC1\xD2\xCF\xCD "
    "\xCD\xC5\xC4\xCC\xC5\xCE\xCE\xCF \xCF\xD4\xCF\xDB\xA3\xCC \xCF\xD4 \xC2\xC5\xD2\xC5\xC7\xC1. "
    "\xED\xD9 \xD3\xC9\xC4\xC5\xCC\xC9 \xCE\xC1 \xD3\xCB\xC1\xCD\xC5\xCA\xCB\xC5 \xD5 "
    "\xD0\xD2\xC9\xDE\xC1\xCC\xC1 \xC9 \xD3\xDE\xC9\xD4\xC1\xCC\xC9 \xCC\xCF\xC4\xCB\xC9.\n";

// How much of "b" a resume record says is converted: past its first chunk, as a run cut short
// there leaves it.
constexpr std::uint64_t RESUMED_BYTES = 25600;
constexpr RecodeId KOI_TO_ALT = 10;

// `text` with every high byte sent through recodings `steps`.
std::string recoded(std::string text, std::span<const RecodeId> steps) {
  for (char& c : text) c = static_cast<char>(apply_steps(steps, static_cast<std::uint8_t>(c)));
  return text;
}

// Little Russian in the first chunk keeps the sample, and so each search, short.
std::string two_chunk_text() {
  std::string text = KOI8_LINE;
  while (text.size() < 24900) text += "plain ASCII text between the two Russian parts\n";
  while (text.size() < 26000) text += KOI8_LINE;
  text.resize(26000);
  return text;
}

std::string koi8_lines(int count) {
  std::string text;
  for (int k = 0; k < count; ++k) text += KOI8_LINE;
  return text;
}

// The files an input starts from: "a" with `a_bytes`, and "b", "c" and
// "d/e" when asked for.
MemoryFiles starting_files(const std::string& a_bytes, bool with_b, bool with_c, bool with_d) {
  static const std::string b = two_chunk_text();
  static const std::string c = recoded(koi8_lines(4), std::array<RecodeId, 2>{10, 2});  // koi->alt, alt->win
  static const std::string e = recoded(KOI8_LINE, std::array<RecodeId, 1>{10});         // koi->alt
  MemoryFiles files;
  test::add_directory(files, HOME);
  files.current_directory = HOME;
  test::add_file(files, "a", a_bytes);
  if (with_b) test::add_file(files, "b", b);
  if (with_c) test::add_file(files, "c", c);
  if (with_d) test::add_file(files, "d/e", e);
  return files;
}

// True when one of `arguments` holds the letter `letter`.
bool named(const std::vector<std::string>& arguments, char letter) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [letter](const std::string& a) { return a.find(letter) != std::string::npos; });
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
  return {begin, begin + text.size()};
}

// The program's fixed texts, as it prints them.
std::string fixed_text(void (*print)(const System&)) {
  MemoryFileSystem streams;
  print(streams.system());
  return streams.messages();
}

// The messages without the lines of the -v trace, which the detection target checks.
std::string without_trace(const std::string& messages) {
  std::string kept;
  for (std::size_t start = 0; start < messages.size();) {
    const std::size_t end = std::min(messages.find('\n', start), messages.size() - 1);
    const std::string_view line(messages.data() + start, end + 1 - start);
    if (!line.starts_with("Sample of ") && !line.starts_with("Trying: ") &&
        !line.starts_with("weight: d = ")) {
      kept += line;
    }
    start = end + 1;
  }
  return kept;
}

// What detection gives for a first chunk. The model asks again and again for
// the same few whole chunks ("b" as it is and converted), so it
// keeps the last few in slots allocated once: libFuzzer runs an input a
// second time, to look for a leak, whenever it leaves more memory allocated
// than it found.
Detection detect_first_chunk(const std::vector<std::uint8_t>& bytes, int depth) {
  struct KnownChunk {
    int depth = 0;
    std::size_t hash = 0;
    std::vector<std::uint8_t> bytes;
    Detection detection;
  };
  static std::array<KnownChunk, 16> known = [] {
    std::array<KnownChunk, 16> slots;
    for (KnownChunk& slot : slots) slot.bytes.reserve(CHUNK_SIZE);
    return slots;
  }();
  static std::size_t next_slot = 0;
  static const std::uint8_t none = 0;
  if (bytes.size() < CHUNK_SIZE)
    return detect_chain(bytes.empty() ? &none : bytes.data(), bytes.size(), depth);
  const std::span<const std::uint8_t> chunk(bytes.data(), CHUNK_SIZE);
  const std::size_t hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
  for (const KnownChunk& slot : known) {
    if (slot.depth == depth && slot.hash == hash &&
        std::equal(chunk.begin(), chunk.end(), slot.bytes.begin())) {
      return slot.detection;
    }
  }
  KnownChunk& slot = known[next_slot++ % known.size()];
  slot.depth = depth;
  slot.hash = hash;
  slot.bytes.assign(chunk.begin(), chunk.end());
  slot.detection = detect_chain(chunk.data(), chunk.size(), depth);
  return slot.detection;
}

// Where the model's run stands.
struct ModelRun {
  MemoryFiles files;
  bool input_open = true;
  bool output_open = true;
  enum class Destination { NONE, STANDARD_OUTPUT, FILE } destination = Destination::NONE;
  int destination_node = -1;
  std::uint64_t destination_position = 0;
  bool verbose = false;
  bool quiet = false;
  bool utf8 = false;
  int depth = DEFAULT_DEPTH;
  std::string messages;
  std::optional<int> status;

  void fail(const std::string& message) {
    messages += message + "\n";
    status = STATUS_IO_ERROR;
  }
};

// The file a standard stream is on, -1 for its pipe.
int input_node(const ModelRun& run) { return run.input_open ? run.files.input_file : -1; }

// True when the destination `name` is something an input names, as
// run.cpp's names_an_input and is_an_input_or_standard_error ask.
bool destination_names_an_input(const ModelRun& run, const std::string& name,
                                const std::vector<Step>& steps) {
  const int destination = test::find_node(run.files, name);
  const std::string where = destination >= 0 ? std::string() : test::resolve_path(run.files, name);
  for (const Step& step : steps) {
    if (step.kind != StepKind::INPUT || step.value.empty()) continue;
    const std::string input(step.value);
    if (input == "-") {
      if (destination >= 0 && input_node(run) == destination) return true;
    } else if (destination >= 0 ? test::find_node(run.files, input) == destination
                                : test::resolve_path(run.files, input) == where) {
      return true;
    }
  }
  return false;
}

void write_to(ModelRun& run, bool to_destination, const std::vector<std::uint8_t>& bytes) {
  const bool to_file = to_destination && run.destination == ModelRun::Destination::FILE;
  if (to_file) {
    std::vector<std::uint8_t>& file = run.files.nodes[run.destination_node].bytes;
    const std::size_t end = run.destination_position + bytes.size();
    if (file.size() < end) file.resize(end, 0);
    std::copy(bytes.begin(), bytes.end(),
              file.begin() + static_cast<std::ptrdiff_t>(run.destination_position));
    run.destination_position = end;
  } else if (run.files.output_file >= 0) {
    std::vector<std::uint8_t>& file = run.files.nodes[run.files.output_file].bytes;
    file.insert(file.end(), bytes.begin(), bytes.end());
  } else {
    run.files.standard_output.insert(run.files.standard_output.end(), bytes.begin(), bytes.end());
  }
}

// What a record on "b" lets a run do: the record of kind 1 resumes the file after
// RESUMED_BYTES, that of kind 2 finds it put back as it was (the file is taken as new), and any
// other leaves it as it is.
enum class RecordFinding { RESUMES, PUT_BACK, DOES_NOT_FIT };

RecordFinding found_record(const test::MemoryNode& file) {
  if (file.record->starts_with("2 resume " + std::to_string(file.bytes.size()) + " ")) {
    // The first witness, a byte that converting changes, tells the two apart.
    const std::size_t colon = file.record->find(':');
    const std::size_t first = std::stoul(file.record->substr(file.record->rfind(' ', colon) + 1));
    const unsigned was = std::stoul(file.record->substr(colon + 1, 2), nullptr, 16);
    return file.bytes[first] == was ? RecordFinding::PUT_BACK : RecordFinding::RESUMES;
  }
  return RecordFinding::DOES_NOT_FIT;
}

// The bytes of a file that a record says is converted up to `done` with koi->alt, finished.
std::vector<std::uint8_t> finished(const std::vector<std::uint8_t>& bytes, std::uint64_t done) {
  const std::array<RecodeId, 1> chain = {KOI_TO_ALT};
  std::vector<std::uint8_t> out = bytes;
  for (std::size_t i = done; i < out.size(); ++i) out[i] = apply_steps(chain, out[i]);
  return out;
}

// The resume line, the line of a record put back as it was, or the failure of one that does not
// fit, for a file with a record. True when the run goes on with the file.
bool report_record(ModelRun& run, const std::string& name, RecordFinding finding) {
  switch (finding) {
    case RecordFinding::RESUMES:
      if (!run.quiet) {
        run.messages += name + ": resuming after the first " + std::to_string(RESUMED_BYTES) +
                        " bytes with the decoding sequence: koi->alt \n";
      }
      return true;
    case RecordFinding::PUT_BACK:
      run.messages += "ruskod: " + name + " has a resume record that does not fit it; it is not used\n";
      return true;
    case RecordFinding::DOES_NOT_FIT:
      break;
  }
  run.fail(
      "ruskod: " + name +
      " has a resume record that does not fit it; it is left as it is\nruskod: the first 0 bytes of " + name +
      " are converted, the rest may be part converted: restore it from a copy taken before the run, or " +
      "convert the rest with -o");
  return false;
}

// What -u writes of `bytes` for `detection`, the whole input as one block (the writing block by
// block has its own target): the UTF-8 form by the chain, or, where a part does not fit it, what
// comes before that part, with `fault` set.
std::vector<std::uint8_t> utf8_of(const std::vector<std::uint8_t>& bytes, const Utf8Detection& detection,
                                  Utf8ChainResult& fault) {
  const Utf8ChainPlan plan = plan_utf8_chain(detection.chain.view(), detection.leaves_utf8);
  Utf8ChainCarry carry;
  start_utf8_chain(plan, carry);
  Utf8ChainBuffers stages;
  std::vector<std::uint8_t> out(utf8_chain_room(bytes.size()));
  fault = write_utf8_chain(plan, carry, stages, bytes.data(), bytes.size(), true, out.data());
  std::size_t length = fault.written;
  if (fault.fault != StreamFault::NONE) {
    start_utf8_chain(plan, carry);
    const auto before = static_cast<std::size_t>(fault.fault_offset);
    length = write_utf8_chain(plan, carry, stages, bytes.data(), before, false, out.data()).written;
  }
  out.resize(length);
  return out;
}

// Under -u: detection through UTF-8, its report, and what is written.
std::vector<std::uint8_t> convert_through_utf8(ModelRun& run, const std::string& name,
                                               const std::vector<std::uint8_t>& bytes, bool* written,
                                               Utf8ChainResult* fault) {
  const Utf8Detection detection = detect_chain_through_utf8(bytes.data(), bytes.size(), run.depth);
  const bool utf8 = written_as_utf8(detection);
  if (written != nullptr) *written = utf8;
  if (!run.quiet) run.messages += report_line(name, detection);
  if (!utf8) return bytes;
  Utf8ChainResult result;
  std::vector<std::uint8_t> converted = utf8_of(bytes, detection, result);
  if (fault != nullptr) *fault = result;
  return converted;
}

// Detection, report and conversion of one input's bytes; under -u, `written` tells whether they
// are written as UTF-8, and `fault` whether a part of them does not fit the chain (the bytes are
// then those written before it).
std::vector<std::uint8_t> convert(ModelRun& run, const std::string& name,
                                  const std::vector<std::uint8_t>& bytes, bool* written = nullptr,
                                  Utf8ChainResult* fault = nullptr) {
  if (run.utf8) return convert_through_utf8(run, name, bytes, written, fault);
  const Detection detection = detect_first_chunk(bytes, run.depth);
  if (written != nullptr) *written = false;
  if (!run.quiet) run.messages += report_line(name, detection);
  const std::span<const RecodeId> steps = chain_steps(detection);
  std::array<std::uint8_t, 256> table;
  for (int b = 0; b < 256; ++b) table[b] = apply_steps(steps, static_cast<std::uint8_t>(b));
  std::vector<std::uint8_t> converted = bytes;
  for (std::uint8_t& b : converted) b = table[b];
  return converted;
}

// The message of a part of `name` that does not fit its chain, with what became of the file.
std::string not_fitting(const std::string& name, const Utf8ChainResult& fault, const std::string& then) {
  const char* why = "the file ends inside a character";
  if (fault.fault == StreamFault::NOT_UTF8) why = "they are no UTF-8";
  if (fault.fault == StreamFault::NO_BYTE) why = "a character there has no byte in the page";
  return "ruskod: " + name + ": the bytes from offset " + std::to_string(fault.fault_offset) +
         " on do not fit the chain (" + why + "); " + then;
}

// Writes an input's conversion to its output: under -u, where a part does not fit the chain, what
// comes before it, and the input ends with the message.
void write_converted(ModelRun& run, bool to_destination, const std::string& name,
                     const std::vector<std::uint8_t>& bytes) {
  Utf8ChainResult fault;
  const std::vector<std::uint8_t> converted = convert(run, name, bytes, nullptr, &fault);
  write_to(run, to_destination, converted);
  if (fault.fault != StreamFault::NONE) run.fail(not_fitting(name, fault, "the output ends before them"));
}

void model_output(ModelRun& run, const std::string& name, const std::vector<Step>& steps) {
  if (run.destination == ModelRun::Destination::STANDARD_OUTPUT) run.output_open = false;
  run.destination = ModelRun::Destination::NONE;
  if (name == "-") {
    if (!run.output_open) return run.fail("ruskod: Error creating file -");
    run.destination = ModelRun::Destination::STANDARD_OUTPUT;
    return;
  }
  if (destination_names_an_input(run, name, steps)) return run.fail("ruskod: Error creating file " + name);
  const test::PathWalk walk = test::walk_path(run.files, name);
  int node = walk.node;
  if (node >= 0 && run.files.nodes[node].directory) return run.fail("ruskod: Error creating file " + name);
  if (node < 0) {
    if (walk.parent < 0) return run.fail("ruskod: Error creating file " + name);
    test::MemoryNode created;
    created.parent = walk.parent;
    run.files.nodes.push_back(created);
    node = static_cast<int>(run.files.nodes.size()) - 1;
    const std::string& directory = run.files.nodes[walk.parent].path;
    run.files.entries[(directory == "/" ? "/" : directory + "/") + walk.last] = node;
  }
  if (destination_names_an_input(run, name, steps)) return run.fail("ruskod: Error creating file " + name);
  run.files.nodes[node].bytes.clear();
  run.destination = ModelRun::Destination::FILE;
  run.destination_node = node;
  run.destination_position = 0;
}

// The regular file the output of an input goes to, -1 when none.
int output_node(const ModelRun& run) {
  switch (run.destination) {
    case ModelRun::Destination::FILE:
      return run.destination_node;
    case ModelRun::Destination::STANDARD_OUTPUT:
    case ModelRun::Destination::NONE:
      break;
  }
  return run.files.output_file;
}

void model_input(ModelRun& run, const std::string& name, const std::vector<int>& locked) {
  const bool to_destination = run.destination != ModelRun::Destination::NONE;
  if (name == "-") {
    const bool usable = run.input_open && (to_destination || run.output_open);
    const int from = input_node(run);
    if (!usable || (from >= 0 && from == output_node(run))) return run.fail("ruskod: Error opening file -");
    std::vector<std::uint8_t> bytes = from >= 0 ? run.files.nodes[from].bytes : run.files.standard_input;
    write_converted(run, to_destination, name, bytes);
    run.input_open = false;
    if (!to_destination) run.output_open = false;
    return;
  }
  const int node = test::find_node(run.files, name);
  if (node < 0) return run.fail("ruskod: Error opening file " + name);
  test::MemoryNode& file = run.files.nodes[node];
  if (to_destination) {
    if (!file.directory && node == output_node(run)) return run.fail("ruskod: Error opening file " + name);
    if (file.directory) return run.fail("Error reading from input file " + name);
    // The input and its record stay as they are; the destination gets the finished file. A run
    // that only reads a file with a record shares its lock, which a rewrite elsewhere holds alone.
    if (file.record) {
      if (std::count(locked.begin(), locked.end(), node) > 0) {
        return run.fail("ruskod: " + name + " is being rewritten in place by another run; it is not read");
      }
      const RecordFinding finding = found_record(file);
      if (!report_record(run, name, finding)) return;
      if (finding == RecordFinding::RESUMES) return write_to(run, true, finished(file.bytes, RESUMED_BYTES));
    }
    write_converted(run, true, name, file.bytes);
    return;
  }
  if (file.directory || std::count(locked.begin(), locked.end(), node) > 0) {
    return run.fail("ruskod: Error opening file " + name);
  }
  if (file.record) {
    const RecordFinding finding = found_record(file);
    if (!report_record(run, name, finding)) return;
    file.record.reset();
    if (finding == RecordFinding::RESUMES) {
      file.bytes = finished(file.bytes, RESUMED_BYTES);
      return;
    }
  }
  bool written = false;
  Utf8ChainResult fault;
  std::vector<std::uint8_t> converted = convert(run, name, file.bytes, &written, &fault);
  if (!run.utf8) {
    file.bytes = std::move(converted);
    return;
  }
  // Under -u the file is replaced by a new one, unless another name would keep the old.
  if (!written) return;
  const std::uint64_t links = test::node_identity(run.files, node).links;
  if (links > 1) {
    return run.fail("ruskod: " + name + " has " + std::to_string(links) +
                    " hard links: replacing it would split them, so it is left as it was (-o writes a copy)");
  }
  if (fault.fault != StreamFault::NONE) return run.fail(not_fitting(name, fault, "it is left as it was"));
  test::MemoryNode replacement;
  replacement.parent = file.parent;
  replacement.bytes = std::move(converted);
  run.files.nodes.push_back(replacement);
  run.files.entries[test::walk_path(run.files, name).canonical] =
      static_cast<int>(run.files.nodes.size()) - 1;
}

// The status, messages and files that the run of `steps` must end with.
ModelRun model_run(const std::vector<Step>& steps, const MemoryFiles& files, const std::vector<int>& locked) {
  static const std::string usage = fixed_text(print_usage);
  static const std::string warranty = fixed_text(print_warranty);
  ModelRun run;
  run.files = files;
  run.messages = fixed_text(print_banner);
  bool any_input = false;
  for (const Step& step : steps) {
    switch (step.kind) {
      case StepKind::VERBOSE:
        run.verbose = true;
        break;
      case StepKind::QUIET:
        run.quiet = true;
        break;
      case StepKind::DEPTH:
        run.depth = step.depth;
        break;
      case StepKind::UTF8:
        run.utf8 = true;
        break;
      case StepKind::OUTPUT:
        model_output(run, std::string(step.value), steps);
        break;
      case StepKind::WARRANTY:
        run.messages += warranty;
        run.status = STATUS_OK;
        break;
      case StepKind::INPUT:
        any_input = true;
        model_input(run, std::string(step.value), locked);
        break;
      case StepKind::USAGE_ERROR:
        run.messages += usage;
        run.status = STATUS_USAGE;
        break;
      case StepKind::HELP:
      case StepKind::VERSION:
        write_to(run, false, bytes_of(step.kind == StepKind::HELP ? usage_text() : version_text()));
        run.status = STATUS_OK;
        break;
    }
    if (run.status) return run;
  }
  if (!any_input) {
    run.messages += usage;
    run.status = STATUS_USAGE;
    return run;
  }
  run.status = STATUS_OK;
  return run;
}

// The steps as one line ("V Q N3 O:out I:a W U", H and VER for --help and --version, 8 for -u),
// to compare two walks by.
std::string described(const std::vector<Step>& steps) {
  std::string line;
  for (const Step& step : steps) {
    const char* letters[] = {"V", "Q", "N", "O:", "W", "I:", "U", "H", "VER", "8"};
    line += letters[static_cast<int>(step.kind)];
    if (step.kind == StepKind::DEPTH) line += std::to_string(step.depth);
    if (step.kind == StepKind::OUTPUT || step.kind == StepKind::INPUT) line += step.value;
    line += '\n';
  }
  return line;
}

// The command line's rules, walked here on their own: the steps parse_command_line must give.
std::string reference_walk(const std::vector<std::string>& arguments) {
  const std::string usage = "U\n";
  std::string steps;
  bool files_only = false;
  bool warranty = false;
  bool seen_v = false;
  bool seen_q = false;
  bool any_input = false;
  bool input_since_output = true;
  for (std::size_t i = 0; i < arguments.size() && !warranty; ++i) {
    const std::string& word = arguments[i];
    if (!files_only && word == "--") {
      files_only = true;
    } else if (!files_only && (word == "--help" || word == "--version")) {
      return word == "--help" ? "H\n" : "VER\n";
    } else if (files_only || word.size() < 2 || word[0] != '-') {
      steps += "I:" + word + "\n";
      any_input = input_since_output = true;
    } else {
      for (std::size_t k = 1; k < word.size(); ++k) {
        const char letter = word[k];
        if (letter == 'v' || letter == 'q') {
          steps += letter == 'v' ? "V\n" : "Q\n";
          (letter == 'v' ? seen_v : seen_q) = true;
          if (seen_v && seen_q) return usage;
          continue;
        }
        if (letter == 'u') {
          steps += "8\n";
          continue;
        }
        if (letter == 'w') {
          warranty = true;
          steps += "W\n";
          break;
        }
        if (letter != 'n' && letter != 'o') return usage;
        const bool in_cluster = k + 1 < word.size();
        if (!in_cluster && i + 1 == arguments.size()) return usage;
        const std::string value = in_cluster ? word.substr(k + 1) : arguments[++i];
        if (letter == 'o') {
          steps += "O:" + value + "\n";
          input_since_output = false;
          break;
        }
        std::size_t digits = 0;
        while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
        const std::string number = value.substr(0, digits);
        const std::size_t first = number.find_first_not_of('0');
        const std::string plain = first == std::string::npos ? "0" : number.substr(first);
        if (digits == 0 || plain.size() > 2 || std::stoi(plain) < 1 || std::stoi(plain) > MAX_DEPTH_LIMIT) {
          return usage;
        }
        steps += "N" + plain + "\n";
        break;
      }
    }
  }
  if (!input_since_output || (!any_input && !warranty)) return usage;
  return steps;
}

// The input's three parts: up to the first empty line, then up to the next.
struct Parts {
  std::vector<std::string> arguments;
  std::string file_a;
  std::string standard_input;
};

Parts split_input(std::string_view input) {
  Parts parts;
  const std::size_t list_end = std::min(input.find("\n\n"), input.size());
  const std::string_view list = input.substr(0, list_end);
  const std::string_view rest = input.substr(std::min(list_end + 2, input.size()));
  const std::size_t a_end = std::min(rest.find("\n\n"), rest.size());
  parts.file_a = rest.substr(0, a_end);
  parts.standard_input = rest.substr(std::min(a_end + 2, rest.size()));
  for (std::size_t start = 0; !list.empty() && start <= list.size();) {
    const std::size_t end = std::min(list.find('\n', start), list.size());
    parts.arguments.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const std::uint8_t control = data[0];
  Parts parts = split_input(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (parts.arguments.size() > MAX_ARGUMENTS) return -1;
  for (const std::string& a : parts.arguments) {
    if (a.size() > MAX_ARGUMENT_LENGTH || a.find('\0') != std::string::npos) return -1;
  }
  std::vector<std::string> arguments = {"-n1"};
  arguments.insert(arguments.end(), parts.arguments.begin(), parts.arguments.end());
  const test::ArgumentVector argument_vector(arguments);
  const std::vector<Step> steps = parse_command_line(argument_vector);
  check(described(steps) == reference_walk(arguments),
        "the walk of the arguments breaks the command line's rules");
  for (const Step& step : steps) {
    if (step.kind == StepKind::DEPTH && step.depth > MAX_FUZZED_DEPTH) return -1;
  }

  MemoryFiles files =
      starting_files(parts.file_a, named(arguments, 'b'), named(arguments, 'c'), named(arguments, 'd'));
  const int a = test::find_node(files, "a");
  files.standard_input = bytes_of(parts.standard_input);
  if ((control & 0x01) != 0) files.input_file = a;
  if ((control & 0x06) == 0x04) files.output_file = a;
  if ((control & 0x06) == 0x06) files.output_file = test::add_file(files, "out", "");
  std::vector<int> locked;
  const int b = test::find_node(files, "b");
  if ((control & 0x08) != 0 && b >= 0) {
    files.nodes[b].lock_holder = test::NO_OTHER_HOLDER;
    locked.push_back(b);
  }
  if ((control & 0x10) != 0) test::add_link(files, "l", "a");
  const int record_kind = (control >> 5) & 3;
  if (record_kind != 0 && b >= 0) {
    test::MemoryNode& file = files.nodes[b];
    const std::string size = std::to_string(record_kind == 3 ? 99 : file.bytes.size());
    // As a run cut short leaves it: the start converted, the rest as it was (or all as it was,
    // put back).
    const std::vector<std::uint8_t> original = file.bytes;
    const std::vector<std::uint8_t> converted = finished(original, 0);
    if (record_kind != 2) std::copy(converted.begin(), converted.begin() + RESUMED_BYTES, file.bytes.begin());
    // The witnesses: the first and last bytes that converting changes before the converted
    // part's end, and the first and last after it, as they were.
    const auto changed = [&](std::size_t at) { return original[at] != converted[at]; };
    const auto witness = [&](std::size_t at) {
      constexpr std::string_view hex = "0123456789abcdef";
      return std::to_string(at) + ":" + hex[original[at] >> 4] + hex[original[at] & 15];
    };
    std::size_t first = 0;
    while (!changed(first)) ++first;
    std::size_t before = RESUMED_BYTES - 1;
    while (!changed(before)) --before;
    std::size_t after = RESUMED_BYTES;
    while (!changed(after)) ++after;
    std::size_t last = original.size() - 1;
    while (!changed(last)) --last;
    file.record = "2 resume " + size + " " + std::to_string(RESUMED_BYTES) + " " +
                  std::to_string(RESUMED_BYTES) + " koi->alt " + witness(first) + " " + witness(before) +
                  " " + witness(after) + " " + witness(last) + " -   ";
  }

  const ModelRun model = model_run(steps, files, locked);

  MemoryFileSystem streams(std::move(files));
  const int status = run_program(argument_vector, streams.system());
  check(status == *model.status, "the exit status differs from the model's");
  check(without_trace(streams.messages()) == without_trace(model.messages),
        "the messages differ from the model's");
  check(test::same_files(streams.files(), model.files), "the files differ from what the model left");
  check(streams.files().standard_output == model.files.standard_output,
        "standard output received other bytes than the model's");
  check(streams.open_handles() == 0, "a file was left open");
  check(streams.holds_balanced(), "the signals were held and let go unevenly");
  return 0;
}
