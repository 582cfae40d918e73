// Scratch directories, file helpers and running the ruskod binary as a child process.
#include "support/test_support.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace ruskod::test {

// Gives tests files, processes and threads to run the code under test in. Each iconv conversion
// and each program run makes a ScratchDir of its own, passes its data through files there with
// write_file and read_file, and loses the directory when the function returns or throws. A file
// that cannot be read, a failed fork or a thread that cannot be made is thrown as
// std::runtime_error, while the way the child ended is left in RunResult for the test to judge.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ruskod-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  // A test may have taken the write permission from the directory, and then its entries could not
  // be removed. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
  std::filesystem::remove_all(path, error);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  // Writing a file over keeps its attributes: a resume record that a run left on it goes.
  removexattr(path.c_str(), RESUME_RECORD);
}

std::optional<std::string> record_of(const std::filesystem::path& path) {
  char text[4096];
  // The value comes without a terminating NUL, so the string is built from the returned length. A
  // missing attribute, a missing file and a value longer than the buffer all give a negative
  // length and so none.
  const ssize_t length = getxattr(path.c_str(), RESUME_RECORD, text, sizeof text);
  if (length < 0) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

std::string record_field(const std::string& record, int n) {
  std::size_t at = 0;
  // Each pass steps over one space: in "2 7 900" field 2 moves `at` from 0 to 2 to 4 and gives
  // "900". The record must have more than `n` fields.
  for (int i = 0; i < n; ++i) at = record.find(' ', at) + 1;
  return record.substr(at, record.find(' ', at) - at);
}

bool keeps_records(const std::filesystem::path& dir) {
  write_file(dir / "probe", "x");
  const bool kept = setxattr((dir / "probe").c_str(), "user.ruskod.probe", "1", 1, 0) == 0;
  std::filesystem::remove(dir / "probe");
  return kept;
}

std::string iconv_convert(const std::string& utf8, const std::string& code_page) {
  return iconv_between(utf8, "UTF-8", code_page);
}

std::string iconv_between(const std::string& text, const std::string& from, const std::string& to) {
  ScratchDir dir;
  write_file(dir / "in", text);
  const std::string command = "iconv -f " + from + " -t " + to + " '" + (dir / "in").string() + "' > '" +
                              (dir / "out").string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("iconv failed: " + command);
  return read_file(dir / "out");
}

RunResult run_ruskod(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::string& input) {
  ScratchDir streams;
  // Streams are files, not pipes, so the parent can wait for the child first and read afterwards;
  // a full pipe would block both.
  write_file(streams / "stdin", input);
  const std::string in_path = (streams / "stdin").string();
  const std::string out_path = (streams / "stdout").string();
  const std::string err_path = (streams / "stderr").string();

  std::vector<char*> argv;
  std::string program = RUSKOD_BINARY;
  argv.push_back(program.data());
  // execv wants writable, NUL-terminated strings, and the pointers in argv stay valid only because
  // `copies` is complete before they are taken.
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The stream files are opened before chdir, so their paths still mean the parent's directory.
    // _exit leaves without flushing stdio buffers inherited from the parent; the test sees status
    // 127.
    if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  RunResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.standard_output = read_file(out_path);
  result.standard_error = read_file(err_path);
  return result;
}

void run_on_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) throw std::runtime_error("pthread_attr_init failed");
  const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread;
  // Only the address of `body` is passed, which holds because the join below comes before this
  // function returns. An exception leaving `body` would end the whole process.
  const auto start = [](void* context) -> void* {
    (*static_cast<const std::function<void()>*>(context))();
    return nullptr;
  };
  const bool started =
      sized && pthread_create(&thread, &attributes, start, const_cast<std::function<void()>*>(&body)) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) throw std::runtime_error("cannot start a thread with that stack");
  pthread_join(thread, nullptr);
}

std::string fixed_text(const std::string& name) {
  return read_file(std::filesystem::path(RUSKOD_TEST_DATA).parent_path() / "cli" / (name + ".exact"));
}

std::string banner() {
  static const std::string text = fixed_text("banner");
  return text;
}

std::string report_line(const std::string& name, const std::vector<std::string>& chain) {
  if (chain.empty()) return name + ": no recoding seems to be necessary\n";
  std::string line = name + ": the decoding sequence seems to be: ";
  // Each step brings its own space, so the line ends in a space before the newline: "a: the
  // decoding sequence seems to be: koi->alt ".
  for (const std::string& step : chain) line += step + " ";
  return line + "\n";
}

}  // namespace ruskod::test
