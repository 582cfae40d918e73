// The in-memory file system: a tree of nodes walked as the kernel walks paths,
// and handles with their own positions.
#include "fakes/memory_file_system.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace ruskod::test {
namespace {

// Keeps a whole file system in one MemoryFiles value: nodes hold the contents and are known by
// their index, node 0 being the root, while entries map absolute paths to those indices, so that
// two entries with one index are hard links. Opening walks a name to a node and appends a handle;
// reads, writes, locks and records then go from the handle to the node without the name. Nothing
// here erases a node or a handle, so indices stay valid, and a file whose name is given to another
// lives on for the handles that hold it.
constexpr StreamHandle INPUT_HANDLE = 0;
constexpr StreamHandle OUTPUT_HANDLE = 1;
constexpr StreamHandle ERROR_HANDLE = 2;

// The standard streams' pipes and terminal, on a device of their own.
constexpr std::uint64_t STREAM_DEVICE = 2;

// The root already ends in a slash: without its own case, "a" in "/" would become "//a" and match
// no key of entries.
std::string join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string absolute_name(const MemoryFiles& files, const std::string& name) {
  return !name.empty() && name[0] == '/' ? name : join(files.current_directory, name);
}

// The parts of `name` between slashes, empty ones left out.
std::vector<std::string> parts_of(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    // Behind the last slash find gives npos, which the minimum turns into the size, so the last
    // part is taken too and start then passes the end. "/a//b" gives "a" and "b".
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// Has three outcomes. A name that exists sets node and canonical; one that is missing only its
// last part sets parent and last, which is what a caller needs to create it; any other failure
// sets none of them. Since parent stays unset for an existing name, callers look at node first, or
// use parent to insist on a new name.
PathWalk walk_path(const MemoryFiles& files, const std::string& name) {
  PathWalk walk;
  if (name.empty()) return walk;
  int current = 0;
  if (name[0] != '/') {
    const auto found = files.entries.find(files.current_directory);
    // The root is not looked for in entries. A current directory that is not in the tree makes
    // every relative name fail.
    current = files.current_directory == "/" ? 0 : found == files.entries.end() ? -1 : found->second;
    if (current < 0) return walk;
  }
  const std::vector<std::string> parts = parts_of(name);
  const bool closing_slash = name.back() == '/';
  // Only a name made of slashes alone gets here, so current is the root.
  if (parts.empty()) {
    walk.node = current;
    walk.canonical = files.nodes[current].path;
    return walk;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    int next = -1;
    if (part == ".") {
      next = current;
    } else if (part == "..") {
      // Taken from the node reached so far, not by shortening the text: "missing/../a" fails even
      // where "a" exists, as it does in a kernel.
      next = files.nodes[current].parent;
    } else {
      const auto found = files.entries.find(join(files.nodes[current].path, part));
      if (found != files.entries.end()) next = found->second;
    }
    if (next < 0) {
      // A missing last part can be created, unless a closing slash asks for a directory.
      if (last && !closing_slash) {
        walk.parent = current;
        walk.last = part;
      }
      return walk;
    }
    const bool directory = files.nodes[next].directory;
    if (!last) {
      if (!directory) return walk;
      current = next;
      continue;
    }
    if (closing_slash && !directory) return walk;
    walk.node = next;
    // A directory carries its own path, which also settles a last "." or "..". A file may have
    // several names and carries none, so its path is built from the directory and the part it was
    // reached by.
    walk.canonical = directory ? files.nodes[next].path : join(files.nodes[current].path, part);
  }
  return walk;
}

int find_node(const MemoryFiles& files, const std::string& name) { return walk_path(files, name).node; }

// Makes each missing directory on the way and enters those that exist, then returns the index of
// the last. With "/a" present, "/a/b/c" adds two nodes.
int add_directory(MemoryFiles& files, const std::string& path) {
  int current = 0;
  for (const std::string& part : parts_of(absolute_name(files, path))) {
    if (part == "." || part == "..") throw std::invalid_argument("a directory to add is named plainly");
    const std::string child = join(files.nodes[current].path, part);
    const auto found = files.entries.find(child);
    if (found != files.entries.end()) {
      if (!files.nodes[found->second].directory)
        throw std::invalid_argument("a file lies where a directory goes");
      current = found->second;
      continue;
    }
    files.nodes.push_back(MemoryNode{true, {}, child, current, -1, {}});
    current = static_cast<int>(files.nodes.size()) - 1;
    files.entries[child] = current;
  }
  return current;
}

int add_file(MemoryFiles& files, const std::string& name, const std::string& bytes) {
  // Made normal first, because add_directory refuses dots: from "/work", "sub/../a.txt" becomes
  // "/work/a.txt" and no "sub" is made.
  const std::string path = std::filesystem::path(absolute_name(files, name)).lexically_normal().string();
  const std::size_t slash = path.rfind('/');
  // For a file in the root the part before the slash is empty, and absolute_name would take an
  // empty name for the current directory; "/" is therefore passed outright.
  const int parent = add_directory(files, slash == 0 ? "/" : path.substr(0, slash));
  const std::string entry = join(files.nodes[parent].path, path.substr(slash + 1));
  MemoryNode node;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  node.bytes.assign(data, data + bytes.size());
  node.parent = parent;
  const auto found = files.entries.find(entry);
  if (found != files.entries.end()) {
    if (files.nodes[found->second].directory)
      throw std::invalid_argument("a directory lies where a file goes");
    // The node is replaced in place and keeps its index, so every other link to it shows the new
    // bytes; its old record and lock are dropped.
    files.nodes[found->second] = node;
    return found->second;
  }
  files.nodes.push_back(node);
  files.entries[entry] = static_cast<int>(files.nodes.size()) - 1;
  return files.entries[entry];
}

void add_link(MemoryFiles& files, const std::string& name, const std::string& existing) {
  const int node = find_node(files, existing);
  const PathWalk walk = walk_path(files, name);
  // walk.parent is negative also when the new name exists already, so a link never takes the place
  // of an entry.
  if (node < 0 || files.nodes[node].directory || walk.parent < 0)
    throw std::invalid_argument("no link can be made");
  files.entries[join(files.nodes[walk.parent].path, walk.last)] = node;
}

namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<std::string> file_bytes(const MemoryFiles& files, const std::string& name) {
  const int node = find_node(files, name);
  if (node < 0 || files.nodes[node].directory) return std::nullopt;
  return as_text(files.nodes[node].bytes);
}

std::map<std::string, std::string> regular_files(const MemoryFiles& files) {
  std::map<std::string, std::string> result;
  // Goes by names, not nodes: a file with two links is listed twice, and a node that has no name
  // is left out.
  for (const auto& [name, node] : files.entries) {
    const MemoryNode& n = files.nodes[node];
    if (!n.directory) result[name] = as_text(n.bytes);
  }
  return result;
}

bool same_files(const MemoryFiles& a, const MemoryFiles& b) {
  if (a.entries.size() != b.entries.size()) return false;
  // The equal counts checked above let both be walked in step. Node indices are not compared, as
  // they depend on the order of creation; hence two links to one file equal two files of the same
  // content.
  for (auto i = a.entries.begin(), j = b.entries.begin(); i != a.entries.end(); ++i, ++j) {
    const MemoryNode& x = a.nodes[i->second];
    const MemoryNode& y = b.nodes[j->second];
    if (i->first != j->first || x.directory != y.directory || x.bytes != y.bytes || x.record != y.record) {
      return false;
    }
  }
  return true;
}

std::string resolve_path(const MemoryFiles& files, const std::string& name) {
  // What std::filesystem::weakly_canonical does, with the tree in memory
  // standing for the file system: the longest leading part that exists made
  // canonical, the other parts appended, the whole made lexically normal.
  namespace fs = std::filesystem;
  if (name.empty()) return {};
  const fs::path path = absolute_name(files, name);
  const PathWalk whole = walk_path(files, path.string());
  if (whole.node >= 0) return whole.canonical;
  fs::path existing;
  // With only "/work" present, "/work/new/../x" stops at "new" with existing = "/work"; the rest
  // is appended from there, and the normal form is "/work/x".
  auto part = path.begin();
  for (; part != path.end(); ++part) {
    const fs::path longer = existing / *part;
    if (find_node(files, longer.string()) < 0) break;
    existing = longer;
  }
  fs::path result = existing.empty() ? existing : fs::path(walk_path(files, existing.string()).canonical);
  for (; part != path.end(); ++part) result /= *part;
  return result.lexically_normal().string();
}

FileIdentity node_identity(const MemoryFiles& files, int node) {
  FileIdentity identity;
  identity.known = true;
  identity.regular = !files.nodes[node].directory;
  identity.device = 1;
  // Every name of a node gives the same inode, which is how two links are seen to be one file.
  identity.inode = static_cast<std::uint64_t>(node) + 1;
  identity.size = identity.regular ? files.nodes[node].bytes.size() : 0;
  // Counted from the entries at each call, so it follows links added and names replaced; a
  // replacement that has no name yet counts 0.
  identity.links = identity.regular ? static_cast<std::uint64_t>(std::count_if(
                                          files.entries.begin(), files.entries.end(),
                                          [node](const auto& entry) { return entry.second == node; }))
                                    : 1;
  return identity;
}

MemoryFileSystem::MemoryFileSystem(MemoryFiles files) : files_(std::move(files)) {
  // The first three places belong to the standard streams, so handles from open() begin at 3. A
  // stream with a node is redirected to that file; with -1 it is a pipe or a terminal, whose bytes
  // lie in files_ itself.
  handles_.resize(3);
  handles_[INPUT_HANDLE] = {files_.input_file, true, true, false, false, 0};
  handles_[OUTPUT_HANDLE] = {files_.output_file, true, false, true, true, 0};
  handles_[ERROR_HANDLE] = {-1, true, false, true, true, 0};
}

bool MemoryFileSystem::standard_closed(StandardStream which) const {
  return !handles_[which == StandardStream::INPUT ? INPUT_HANDLE : OUTPUT_HANDLE].open;
}

int MemoryFileSystem::open_handles() const {
  // Leaves out the standard streams; what remains are streams and replacements that were opened
  // and not yet closed.
  return static_cast<int>(
      std::count_if(handles_.begin() + 3, handles_.end(), [](const Handle& h) { return h.open; }));
}

MemoryFileSystem::Handle* MemoryFileSystem::handle_of(StreamHandle handle) {
  // The number of a closed handle is not given out again, so using it late fails instead of
  // reaching another stream. The pointer returned holds only until handles_ next grows.
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size() || !handles_[handle].open)
    return nullptr;
  return &handles_[handle];
}

// Expects a handle that handle_of has accepted. Standard error must not come here: having no node,
// it would be given the bytes of standard output.
std::vector<std::uint8_t>* MemoryFileSystem::bytes_of(StreamHandle handle) {
  const Handle& h = handles_[handle];
  if (h.node >= 0) return &files_.nodes[h.node].bytes;
  return handle == INPUT_HANDLE ? &files_.standard_input : &files_.standard_output;
}

StreamHandle MemoryFileSystem::open(const std::string& name, OpenMode mode) {
  MemoryFiles& files = files_;
  const PathWalk walk = walk_path(files, name);
  int node = walk.node;
  // As open(2): a directory may be opened to read, but not to write.
  if (node >= 0 && mode != OpenMode::READ && files.nodes[node].directory) return NO_HANDLE;
  if (node < 0) {
    // Only WRITE creates a file. One that exists keeps its bytes when opened, and writing starts
    // at position 0 over them; emptying it is left to truncate().
    if (mode != OpenMode::WRITE || walk.parent < 0) return NO_HANDLE;
    MemoryNode created;
    created.parent = walk.parent;
    files.nodes.push_back(created);
    node = static_cast<int>(files.nodes.size()) - 1;
    files.entries[join(files.nodes[walk.parent].path, walk.last)] = node;
  }
  handles_.push_back({node, true, mode != OpenMode::WRITE, mode != OpenMode::READ, false, 0});
  return static_cast<StreamHandle>(handles_.size()) - 1;
}

StreamHandle MemoryFileSystem::standard(StandardStream which) {
  switch (which) {
    case StandardStream::INPUT:
      return handles_[INPUT_HANDLE].open ? INPUT_HANDLE : NO_HANDLE;
    case StandardStream::OUTPUT:
      return handles_[OUTPUT_HANDLE].open ? OUTPUT_HANDLE : NO_HANDLE;
    case StandardStream::ERROR:
      break;
  }
  return ERROR_HANDLE;
}

long MemoryFileSystem::read_from(StreamHandle handle, std::uint8_t* data, std::size_t size,
                                 std::uint64_t offset) {
  const Handle* h = handle_of(handle);
  // A directory can be opened to read, yet reading its bytes fails.
  if (h == nullptr || !h->readable || (h->node >= 0 && files_.nodes[h->node].directory)) return -1;
  const std::vector<std::uint8_t>& bytes = *bytes_of(handle);
  // This must come before the subtraction below, which would wrap round for an offset past the
  // end. With 10 bytes, offset 8 and size 4, two bytes are read.
  if (offset >= bytes.size()) return 0;
  const std::size_t count = std::min<std::uint64_t>(size, bytes.size() - offset);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, data);
  return static_cast<long>(count);
}

long MemoryFileSystem::read(StreamHandle handle, std::uint8_t* data, std::size_t size) {
  Handle* h = handle_of(handle);
  // A bad handle is passed on with offset 0 and comes back as -1, so h is not followed below.
  const long count = read_from(handle, data, size, h == nullptr ? 0 : h->position);
  if (count > 0) h->position += static_cast<std::uint64_t>(count);
  return count;
}

// A pipe or a terminal has no offsets.
long MemoryFileSystem::read_at(StreamHandle handle, std::uint8_t* data, std::size_t size,
                               std::uint64_t offset) {
  const Handle* h = handle_of(handle);
  if (h == nullptr || h->node < 0) return -1;
  return read_from(handle, data, size, offset);
}

bool MemoryFileSystem::write_to(StreamHandle handle, const std::uint8_t* data, std::size_t size,
                                std::uint64_t offset) {
  const Handle* h = handle_of(handle);
  if (h == nullptr || !h->writable) return false;
  // Taken before bytes_of, which has no answer for standard error; the offset plays no part, as
  // the text is only appended.
  if (handle == ERROR_HANDLE) {
    files_.standard_error.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::vector<std::uint8_t>& bytes = *bytes_of(handle);
  // Past the end, the gap reads as NUL bytes.
  if (bytes.size() < offset + size) bytes.resize(offset + size, 0);
  // Bytes behind the written range stay. Two bytes written at offset 5 of a 3-byte file make it 7
  // long, with NUL at 3 and 4.
  std::copy_n(data, size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

bool MemoryFileSystem::write(StreamHandle handle, const std::uint8_t* data, std::size_t size) {
  Handle* h = handle_of(handle);
  if (h == nullptr) return false;
  // The end is looked up anew for each write, since another handle may have made the same file
  // longer in the meantime.
  if (h->append && handle != ERROR_HANDLE) h->position = bytes_of(handle)->size();
  if (!write_to(handle, data, size, h->position)) return false;
  h->position += size;
  return true;
}

std::size_t MemoryFileSystem::write_at(StreamHandle handle, const std::uint8_t* data, std::size_t size,
                                       std::uint64_t offset) {
  const Handle* h = handle_of(handle);
  if (h == nullptr || h->node < 0) return 0;
  // Either the whole or nothing is written, and the handle's position stays where it was.
  return write_to(handle, data, size, offset) ? size : 0;
}

bool MemoryFileSystem::close(StreamHandle handle) {
  Handle* h = handle_of(handle);
  if (h == nullptr) return false;
  h->open = false;
  // Only the holder frees the lock; closing another handle of the same file leaves it in place.
  if (h->node >= 0 && files_.nodes[h->node].lock_holder == handle) files_.nodes[h->node].lock_holder = -1;
  return true;
}

bool MemoryFileSystem::truncate(StreamHandle handle) {
  const Handle* h = handle_of(handle);
  if (h == nullptr || !h->writable || h->node < 0 || files_.nodes[h->node].directory) return false;
  // The positions of open handles do not move: a plain write after this goes to the old position
  // and leaves a gap of NUL bytes before it.
  files_.nodes[h->node].bytes.clear();
  return true;
}

FileIdentity MemoryFileSystem::identify(StreamHandle handle) {
  const Handle* h = handle_of(handle);
  if (h == nullptr) return {};
  // A redirected standard stream has the identity of its file, so output sent to the input file
  // can be recognised as the same one. Pipes lie on STREAM_DEVICE and match no file of the tree.
  if (h->node >= 0) return node_identity(files_, h->node);
  FileIdentity identity;
  identity.known = true;
  identity.device = STREAM_DEVICE;
  identity.inode = static_cast<std::uint64_t>(handle) + 1;
  return identity;
}

FileIdentity MemoryFileSystem::identify_name(const std::string& name) {
  const MemoryFiles& files = files_;
  const int node = find_node(files, name);
  return node < 0 ? FileIdentity{} : node_identity(files, node);
}

std::string MemoryFileSystem::resolve_name(const std::string& name) { return resolve_path(files_, name); }

// A shared lock is only refused, by an exclusive one held elsewhere; the exclusive one is held
// by its handle until that is closed.
bool MemoryFileSystem::lock(StreamHandle handle, LockKind kind) {
  const Handle* h = handle_of(handle);
  if (h == nullptr) return false;
  if (h->node < 0) return true;
  int& holder = files_.nodes[h->node].lock_holder;
  // The holder may ask again; a shared request from it leaves the exclusive lock as it is.
  if (holder != -1 && holder != handle) return false;
  if (kind == LockKind::EXCLUSIVE) holder = handle;
  return true;
}

// A record is kept on a regular file reached through a handle open for
// writing, as an attribute is set only by one who may write the file.
RecordRead MemoryFileSystem::read_record(StreamHandle handle, std::string& value) {
  const Handle* h = handle_of(handle);
  // On NONE, value is left untouched.
  if (h == nullptr || h->node < 0 || !files_.nodes[h->node].record) return RecordRead::NONE;
  value = *files_.nodes[h->node].record;
  return RecordRead::FOUND;
}

RecordWrite MemoryFileSystem::write_record(StreamHandle handle, std::string_view value) {
  const Handle* h = handle_of(handle);
  if (h == nullptr || h->node < 0 || !h->writable || files_.nodes[h->node].directory)
    return RecordWrite::FAILED;
  files_.nodes[h->node].record = std::string(value);
  // The history keeps each value written, also after the record is overwritten or removed.
  record_history_.emplace_back(value);
  return RecordWrite::WRITTEN;
}

bool MemoryFileSystem::remove_record(StreamHandle handle) {
  const Handle* h = handle_of(handle);
  if (h == nullptr || h->node < 0 || !h->writable) return false;
  // Succeeds as well when the file had no record.
  files_.nodes[h->node].record.reset();
  return true;
}

StreamHandle MemoryFileSystem::create_replacement(const std::string& path) {
  const std::string directory = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent path, which walk_path would reject, so "." stands for the
  // current directory.
  const int parent = find_node(files_, directory.empty() ? "." : directory);
  if (parent < 0 || !files_.nodes[parent].directory) return NO_HANDLE;
  MemoryNode created;
  created.parent = parent;
  // The node gets no entry: no name leads to it, and only this handle reaches it until
  // replace_with gives it one.
  files_.nodes.push_back(created);
  handles_.push_back({static_cast<int>(files_.nodes.size()) - 1, true, false, true, false, 0});
  return static_cast<StreamHandle>(handles_.size()) - 1;
}

bool MemoryFileSystem::replace_with(StreamHandle handle, StreamHandle original, const std::string& path) {
  const Handle* replacement = handle_of(handle);
  const PathWalk walk = walk_path(files_, path);
  const bool replaced = replacement != nullptr && handle_of(original) != nullptr && walk.node >= 0 &&
                        !files_.nodes[walk.node].directory;
  // Only this one name moves to the new node. The old node keeps its bytes for the original's
  // handle and for its other links.
  if (replaced) files_.entries[walk.canonical] = replacement->node;
  // The replacement is closed whether or not it took the name, so the caller has nothing left to
  // close or discard.
  close(handle);
  return replaced;
}

// Closing is enough, as the node never had a name to remove.
void MemoryFileSystem::discard_replacement(StreamHandle handle) { close(handle); }

}  // namespace ruskod::test
