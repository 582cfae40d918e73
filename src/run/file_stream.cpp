// File streams over a stream system.
#include "run/file_stream.h"

#include <utility>

namespace ruskod {

FileStream::FileStream(FileStream&& other) noexcept
    : system_(other.system_),
      handle_(std::exchange(other.handle_, NO_HANDLE)),
      end_(other.end_),
      broken_(other.broken_) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    close();
    system_ = other.system_;
    handle_ = std::exchange(other.handle_, NO_HANDLE);
    end_ = other.end_;
    broken_ = other.broken_;
  }
  return *this;
}

std::size_t FileStream::read(std::uint8_t* data, std::size_t size) {
  const long count = system_->read(system_->context, handle_, data, size);
  if (count < 0) {
    broken_ = true;
    return 0;
  }
  if (static_cast<std::size_t>(count) < size) end_ = true;
  return static_cast<std::size_t>(count);
}

bool FileStream::write(const std::uint8_t* data, std::size_t size) {
  if (!system_->write(system_->context, handle_, data, size)) broken_ = true;
  return !broken_;
}

bool FileStream::seek(std::uint64_t offset) { return system_->seek(system_->context, handle_, offset); }

bool FileStream::tell(std::uint64_t& offset) { return system_->tell(system_->context, handle_, offset); }

void FileStream::clear() {
  end_ = false;
  broken_ = false;
}

FileIdentity FileStream::identify() const {
  return handle_ == NO_HANDLE ? FileIdentity{} : system_->identify(system_->context, handle_);
}

bool FileStream::lock() { return system_->lock(system_->context, handle_); }

bool FileStream::truncate() { return system_->truncate(system_->context, handle_); }

RecordRead FileStream::read_record(std::string& value) const {
  return system_->read_record(system_->context, handle_, value);
}

bool FileStream::write_record(std::string_view value) {
  return system_->write_record(system_->context, handle_, value);
}

bool FileStream::remove_record() { return system_->remove_record(system_->context, handle_); }

bool FileStream::close() {
  if (handle_ == NO_HANDLE) return true;
  const StreamHandle handle = std::exchange(handle_, NO_HANDLE);
  return system_->close(system_->context, handle);
}

FileStream open_stream(const StreamSystem& system, const std::string& name, OpenMode mode) {
  return {system, system.open(system.context, name, mode)};
}

FileStream standard_stream(const StreamSystem& system, StandardStream which) {
  return {system, system.standard(system.context, which)};
}

}  // namespace ruskod
