/*
 * Writes bytes to a local file through a POSIX descriptor, either opened from a path or adopted
 * from the caller. The stream tracks its own write position rather than asking the kernel each
 * time: Open seeds it from the file end in append mode, or from the current offset of an adopted
 * descriptor, and each Write advances it by the bytes the kernel accepted. After Close or
 * destruction fd_ is -1, and Tell and Write then return Invalid.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "arrow/io/file.h"

namespace arrow {
namespace io {

namespace {

Status ErrnoStatus(const std::string& what, const std::string& path, int err) {
  // The message carries the path and both the errno number and its strerror text.
  return Status::IOError(what, " '", path, "'. Detail: [errno ", err, "] ", std::strerror(err));
}

}  // namespace

FileOutputStream::FileOutputStream(int fd, std::string path, int64_t position)
    : fd_(fd), path_(std::move(path)), position_(position) {}

FileOutputStream::~FileOutputStream() {
  // The stream owns its descriptor, including one passed to Open(int fd), and closes it here if
  // Close was never called.
  if (fd_ >= 0) ::close(fd_);
}

Result<std::shared_ptr<FileOutputStream>> FileOutputStream::Open(const std::string& path,
                                                                 bool append) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return ErrnoStatus("Failed to open local file", path, errno);
  // With O_APPEND every write lands at the end, so the starting position is the current file size;
  // with O_TRUNC it is 0.
  off_t position = append ? ::lseek(fd, 0, SEEK_END) : 0;
  if (position < 0) {
    int err = errno;
    ::close(fd);
    return ErrnoStatus("Failed to seek in local file", path, err);
  }
  return std::shared_ptr<FileOutputStream>(new FileOutputStream(fd, path, position));
}

Result<std::shared_ptr<FileOutputStream>> FileOutputStream::Open(int fd) {
  // A descriptor that cannot seek, such as a pipe, makes lseek fail, and the position then starts
  // at 0.
  off_t position = ::lseek(fd, 0, SEEK_CUR);
  return std::shared_ptr<FileOutputStream>(
      new FileOutputStream(fd, "<fd " + std::to_string(fd) + ">", position < 0 ? 0 : position));
}

Status FileOutputStream::Close() {
  if (fd_ < 0) return Status::OK();
  int fd = fd_;
  // The descriptor is marked closed before close runs, so even after a failed close neither a
  // second Close nor the destructor touches it again.
  fd_ = -1;
  // A failed close can mean data never reached the disk, so it is reported.
  if (::close(fd) != 0) return ErrnoStatus("Failed to close local file", path_, errno);
  return Status::OK();
}

bool FileOutputStream::closed() const { return fd_ < 0; }

int FileOutputStream::file_descriptor() const { return fd_; }

Result<int64_t> FileOutputStream::Tell() const {
  if (fd_ < 0) return Status::Invalid("Operation on closed file");
  return position_;
}

Status FileOutputStream::Write(const void* data, int64_t nbytes) {
  if (fd_ < 0) return Status::Invalid("Operation on closed file");
  const char* bytes = static_cast<const char*>(data);
  while (nbytes > 0) {
    // write may accept fewer bytes than asked, so the loop resubmits the rest; an EINTR
    // interruption is retried without advancing.
    ssize_t n = ::write(fd_, bytes, static_cast<size_t>(nbytes));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus("Failed to write to local file", path_, errno);
    }
    bytes += n;
    nbytes -= n;
    position_ += n;
  }
  return Status::OK();
}

}  // namespace io
}  // namespace arrow
