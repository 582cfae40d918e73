// The FileSystem seam filled wholly in memory: named files and directories, links, resume records
// and the standard streams as byte buffers, with no call to the real one.
// It serves the command-line and detection fuzz targets and the tests of whole runs in memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_process.h"
#include "run/file_system.h"
#include "run/system.h"

namespace ruskod::test {

// A file of the in-memory system: a directory or a regular file.
struct MemoryNode {
  bool directory = false;
  std::vector<std::uint8_t> bytes;    // of a regular file
  std::string path;                   // of a directory: its path without "." or ".."
  int parent = 0;                     // of a directory: the node it lies in
  int lock_holder = -1;               // the handle holding its lock, NO_OTHER_HOLDER, or -1
  std::optional<std::string> record;  // of a regular file: its resume record, if it has one
};

// A lock held by another process, which no handle of the run can take.
inline constexpr int NO_OTHER_HOLDER = -2;

// What a name leads to: the node, or the directory it would be created in.
struct PathWalk {
  int node = -1;          // -1 when the name leads to nothing
  int parent = -1;        // when it leads to nothing: the directory it would be made in, or -1
  std::string last;       // ... under this name
  std::string canonical;  // the path the name leads to, when it leads to a node
};

// Every file, by absolute path, and which files the standard streams are on.
// Node 0 is the root directory. A plain record, so that a copy is a second
// system in the same state.
struct MemoryFiles {
  std::vector<MemoryNode> nodes = {MemoryNode{true, {}, "/", 0, -1, {}}};
  std::map<std::string, int> entries;  // "/dir/name" -> node, for every name but "/"
  std::string current_directory = "/";
  std::vector<std::uint8_t> standard_input;   // the pipe's bytes, when not on a file
  std::vector<std::uint8_t> standard_output;  // what was written to the pipe, when not on a file
  std::string standard_error;                 // every message, in order
  int input_file = -1;   // the regular file standard input reads from (as `< name`), or -1 for the pipe
  int output_file = -1;  // the regular file standard output appends to (as `>> name`), or -1 for the pipe
};

// Follows `name` from the current directory as the kernel does, one part at a
// time: every part but the last must be a directory, and a closing "/" asks
// for one.
PathWalk walk_path(const MemoryFiles& files, const std::string& name);

// The node `name` leads to, or -1.
int find_node(const MemoryFiles& files, const std::string& name);

// Makes `path` a directory, with the directories above it; returns its node.
int add_directory(MemoryFiles& files, const std::string& path);

// Makes `name` a regular file holding `bytes`, with the directories above it;
// returns its node.
int add_file(MemoryFiles& files, const std::string& name, const std::string& bytes);

// Gives the regular file that `existing` leads to the second name `name`, as a hard link does.
void add_link(MemoryFiles& files, const std::string& name, const std::string& existing);

// The bytes of the regular file that `name` leads to; none for a directory or nothing.
std::optional<std::string> file_bytes(const MemoryFiles& files, const std::string& name);

// Every regular file by each of its names, with its bytes.
std::map<std::string, std::string> regular_files(const MemoryFiles& files);

// True when `a` and `b` hold the same names, each a directory in both or a
// regular file with the same bytes and the same resume record in both.
bool same_files(const MemoryFiles& a, const MemoryFiles& b);

// Where `name` would lead once created, as the real system's resolve_name
// computes it: the existing part of the absolute path made canonical, the rest
// appended, the whole lexically normal.
std::string resolve_path(const MemoryFiles& files, const std::string& name);

// The identity of node `node`; regular files and directories on device 1,
// numbered by node.
FileIdentity node_identity(const MemoryFiles& files, int node);

// Hands the run the file system of `files`: what the run does changes `files`.
// Standard input, output and error are handles 0, 1 and 2; a closed standard
// stream stays closed. The process is a test's (fakes/fake_process.h): every
// message goes to `files.standard_error`, and the holds of the signals are counted.
class MemoryFileSystem final : public FileSystem {
 public:
  explicit MemoryFileSystem(MemoryFiles files = {});

  System system() { return {*this, process_}; }
  MemoryFiles& files() { return files_; }
  const MemoryFiles& files() const { return files_; }
  const std::string& messages() const { return files_.standard_error; }
  bool standard_closed(StandardStream which) const;
  // Handles still open, the standard streams not counted.
  int open_handles() const;
  // True while the signals are held; false also after a release without a hold.
  bool interrupts_held() const { return process_.interrupts_held(); }
  bool holds_balanced() const { return process_.holds_balanced(); }
  // Every resume record written, in order, whatever file it was written to.
  const std::vector<std::string>& record_history() const { return record_history_; }

  StreamHandle open(const std::string& name, OpenMode mode) override;
  StreamHandle standard(StandardStream which) override;
  long read(StreamHandle handle, std::uint8_t* data, std::size_t size) override;
  long read_at(StreamHandle handle, std::uint8_t* data, std::size_t size, std::uint64_t offset) override;
  bool write(StreamHandle handle, const std::uint8_t* data, std::size_t size) override;
  std::size_t write_at(StreamHandle handle, const std::uint8_t* data, std::size_t size,
                       std::uint64_t offset) override;
  bool close(StreamHandle handle) override;
  bool truncate(StreamHandle handle) override;
  FileIdentity identify(StreamHandle handle) override;
  FileIdentity identify_name(const std::string& name) override;
  std::string resolve_name(const std::string& name) override;
  bool lock(StreamHandle handle, LockKind kind) override;
  RecordRead read_record(StreamHandle handle, std::string& value) override;
  RecordWrite write_record(StreamHandle handle, std::string_view value) override;
  bool remove_record(StreamHandle handle) override;
  // A replacement is a file under no name, put in place by taking the name of the file it replaces.
  StreamHandle create_replacement(const std::string& path) override;
  bool replace_with(StreamHandle handle, StreamHandle original, const std::string& path) override;
  void discard_replacement(StreamHandle handle) override;

 private:
  struct Handle {
    int node = -1;  // the file; -1 for a standard stream on its pipe
    bool open = false;
    bool readable = false;
    bool writable = false;
    bool append = false;
    std::uint64_t position = 0;
  };

  Handle* handle_of(StreamHandle handle);
  // The bytes a handle reads and writes: its file's, or the pipe's.
  std::vector<std::uint8_t>* bytes_of(StreamHandle handle);
  // Reads from `offset` of the handle's bytes, or writes there; -1, or false, when it may not.
  long read_from(StreamHandle handle, std::uint8_t* data, std::size_t size, std::uint64_t offset);
  bool write_to(StreamHandle handle, const std::uint8_t* data, std::size_t size, std::uint64_t offset);

  MemoryFiles files_;
  std::vector<Handle> handles_;
  std::vector<std::string> record_history_;
  FakeProcess process_{files_.standard_error};
};

}  // namespace ruskod::test
