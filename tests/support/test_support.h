// Helpers shared by the tests: scratch directories, files, and running the real binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ruskod::test {

// A fresh directory under the system's temporary directory, removed with everything in it.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// The extended attribute that holds the resume record of a file rewritten in place.
inline constexpr const char* RESUME_RECORD = "user.ruskod.partial";

// The resume record on `path`, or none.
std::optional<std::string> record_of(const std::filesystem::path& path);

// The field `n` of a record, counted from 0: "2 STATE SIZE DONE END ...".
std::string record_field(const std::string& record, int n);

// How far a record says its file is converted for sure (DONE), and where the range it names ends (END).
inline std::uint64_t record_done(const std::string& record) { return std::stoull(record_field(record, 3)); }
inline std::uint64_t record_end(const std::string& record) { return std::stoull(record_field(record, 4)); }

// True when the file system of `dir` keeps user attributes, as the record needs.
bool keeps_records(const std::filesystem::path& dir);

std::string read_file(const std::filesystem::path& path);
// Makes `path` hold `bytes`, and no resume record.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Converts UTF-8 text to the code page named as iconv knows it ("CP866", "KOI8-R", ...).
std::string iconv_convert(const std::string& utf8, const std::string& code_page);

// Converts `text` from the code page `from` to `to`, both as iconv names them; throws when iconv
// fails, as it does for a character that `to` lacks.
std::string iconv_between(const std::string& text, const std::string& from, const std::string& to);

struct RunResult {
  int status = -1;  // the exit status, or -1 when the process did not exit normally
  std::string standard_output;
  std::string standard_error;
};

// Runs the built ruskod in `directory` with `arguments`, feeding `input` to its
// standard input, and collects its output streams and exit status.
RunResult run_ruskod(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::string& input = {});

// One of the program's fixed texts ("banner", "usage", "warranty") exactly as
// it prints it, from tests/cli/<name>.exact.
std::string fixed_text(const std::string& name);

// Runs `body` on a thread of its own whose stack is `stack_bytes` long, and
// waits for it; throws when the thread cannot be made.
void run_on_stack(std::size_t stack_bytes, const std::function<void()>& body);

// The banner line that starts every run's standard error.
std::string banner();

// The report line of a file whose chosen chain is `chain` (names such as
// "koi->alt"), or of one that needs no recoding when `chain` is empty.
std::string report_line(const std::string& name, const std::vector<std::string>& chain);

}  // namespace ruskod::test
