// File streams over a file system.
#include "run/file_stream.h"

#include <utility>

namespace ruskod {

// Carries a file system's handle through reads, writes and closing, and remembers in two flags
// whether a read came back short or a transfer failed. Moving a stream hands over the handle and
// flags and leaves NO_HANDLE behind. The flags last until clear, so a caller that goes on after a
// short read must reset them.
FileStream::FileStream(FileStream&& other) noexcept
    : files_(other.files_),
      handle_(std::exchange(other.handle_, NO_HANDLE)),
      end_(other.end_),
      broken_(other.broken_) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    // The result of this close is lost; a caller that must know whether it failed closes the
    // stream first.
    close();
    files_ = other.files_;
    handle_ = std::exchange(other.handle_, NO_HANDLE);
    end_ = other.end_;
    broken_ = other.broken_;
  }
  return *this;
}

namespace {

// The count of a read as the stream keeps it: short, it sets the end; failed, the broken state.
std::size_t count_read(long count, std::size_t size, bool& end, bool& broken) {
  // Tested before the cast, which would turn -1 into a huge count that passes for a full read.
  if (count < 0) {
    broken = true;
    return 0;
  }
  // A read of 100 bytes out of 4096 sets the end; one that stops exactly at the end of the file
  // does not, and the next read finds it.
  if (static_cast<std::size_t>(count) < size) end = true;
  return static_cast<std::size_t>(count);
}

}  // namespace

std::size_t FileStream::read(std::uint8_t* data, std::size_t size) {
  return count_read(files_->read(handle_, data, size), size, end_, broken_);
}

std::size_t FileStream::read_at(std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  return count_read(files_->read_at(handle_, data, size, offset), size, end_, broken_);
}

bool FileStream::write(const std::uint8_t* data, std::size_t size) {
  // After one failure, later writes return false too, even if they succeed, until clear.
  if (!files_->write(handle_, data, size)) broken_ = true;
  return !broken_;
}

std::size_t FileStream::write_at(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  const std::size_t count = files_->write_at(handle_, data, size, offset);
  // A short write breaks the stream, but the count still tells the caller how far it got.
  if (count < size) broken_ = true;
  return count;
}

void FileStream::clear() {
  end_ = false;
  broken_ = false;
}

FileIdentity FileStream::identify() const {
  return handle_ == NO_HANDLE ? FileIdentity{} : files_->identify(handle_);
}

bool FileStream::lock(LockKind kind) { return files_->lock(handle_, kind); }

bool FileStream::truncate() { return files_->truncate(handle_); }

RecordRead FileStream::read_record(std::string& value) const { return files_->read_record(handle_, value); }

RecordWrite FileStream::write_record(std::string_view value) { return files_->write_record(handle_, value); }

bool FileStream::remove_record() { return files_->remove_record(handle_); }

bool FileStream::close() {
  if (handle_ == NO_HANDLE) return true;
  // Given up before closing, so a failed close is not tried again on the same handle.
  const StreamHandle handle = std::exchange(handle_, NO_HANDLE);
  return files_->close(handle);
}

bool FileStream::replace(const FileStream& original, const std::string& path) {
  if (handle_ == NO_HANDLE) return false;
  // The handle is spent even when replacing fails, so a discard afterwards does nothing.
  return files_->replace_with(std::exchange(handle_, NO_HANDLE), original.handle_, path);
}

void FileStream::discard() {
  if (handle_ != NO_HANDLE) files_->discard_replacement(std::exchange(handle_, NO_HANDLE));
}

FileStream create_replacement(FileSystem& files, const std::string& path) {
  return {files, files.create_replacement(path)};
}

FileStream open_stream(FileSystem& files, const std::string& name, OpenMode mode) {
  return {files, files.open(name, mode)};
}

FileStream standard_stream(FileSystem& files, StandardStream which) { return {files, files.standard(which)}; }

}  // namespace ruskod
