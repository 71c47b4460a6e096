#include "log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace nanolog {

namespace {

// Lines taken in one pass over the queues go out in one write of at most
// about this size; a busy log then costs a system call per batch, not per
// line, while a line still never waits for lines that come after it.
constexpr size_t kBatchBytes = 64 * 1024;

}  // namespace

LogFile::LogFile(std::string path_prefix, uint64_t roll_bytes)
    : path_prefix_(std::move(path_prefix)), roll_bytes_(roll_bytes) {
  open();
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::open() {
  bytes_in_file_ = 0;
  std::string path = path_prefix_ + "." + std::to_string(file_number_) + ".txt";
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd_ < 0) report("open", errno);
}

void LogFile::roll() {
  ::close(fd_);
  ++file_number_;
  open();
}

void LogFile::append(const NanoLogLine &line) {
  line.format(batch_);
  line_ends_.push_back(batch_.size());
  if (bytes_in_file_ + batch_.size() > roll_bytes_) {
    flush();
    // Only bytes that reached the file count: after a failed write the same
    // file takes the next lines.
    if (bytes_in_file_ > roll_bytes_) roll();
  } else if (batch_.size() >= kBatchBytes) {
    flush();
  }
}

void LogFile::flush() {
  if (line_ends_.empty()) return;
  if (fd_ < 0) open();
  size_t written = 0;
  if (fd_ >= 0 && (lost_ == 0 || write_lost_notice())) written = write_lines(batch_, line_ends_);
  lost_ += line_ends_.size() - written;
  batch_.clear();
  line_ends_.clear();
}

bool LogFile::write_lost_notice() {
  NanoLogLine notice(LogLevel::CRIT, "nanolog", "write", 0);
  notice << lost_ << " log lines were lost: the log file could not be written";
  std::string text;
  notice.format(text);
  if (write_lines(text, {text.size()}) == 0) return false;
  lost_ = 0;
  return true;
}

size_t LogFile::write_lines(const std::string &text, const std::vector<size_t> &ends) {
  size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      error = n == 0 ? EIO : errno;
      break;
    }
  }
  size_t lines =
      static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), written) - ends.begin());
  size_t whole = lines == 0 ? 0 : ends[lines - 1];
  if (written > whole) {
    // A torn line: the next line starts where it began.
    off_t end = static_cast<off_t>(bytes_in_file_ + whole);
    if (::ftruncate(fd_, end) == 0) ::lseek(fd_, end, SEEK_SET);
  }
  bytes_in_file_ += whole;
  if (error != 0) {
    report("write", error);
  } else {
    reported_ = false;
  }
  return lines;
}

void LogFile::report(const char *what, int error) {
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr,
               "nanolog: cannot %s %s.%u.txt: %s; log lines are lost until it works again\n", what,
               path_prefix_.c_str(), file_number_, std::strerror(error));
}

}  // namespace nanolog
