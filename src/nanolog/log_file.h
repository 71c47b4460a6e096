#ifndef ORVEL_NANOLOG_LOG_FILE_H_
#define ORVEL_NANOLOG_LOG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NanoLog.hpp"

namespace nanolog {

// The numbered, rolling files of one log, written by the writer thread alone.
// Lines are gathered into a batch and reach the file whole or not at all.
// Writing never fails a caller: a line that cannot be written is counted as
// lost, standard error says so once per spell of failures, and the first line
// written once writing works again tells how many lines were lost. A file
// that could not be opened, at the start or at a roll, is tried again at the
// next write.
class LogFile {
 public:
  // Opens file number 1 at once.
  LogFile(std::string path_prefix, uint64_t roll_bytes);
  ~LogFile();
  LogFile(const LogFile &) = delete;
  LogFile &operator=(const LogFile &) = delete;

  // Adds a line to the batch, which goes out when it is full or when its
  // lines take the file past the roll size; then the next file is opened.
  void append(const NanoLogLine &line);
  // Writes the batch out.
  void flush();

 private:
  void open();
  void roll();
  // Writes the lines of `text`, whose ends are `ends`, and returns how many
  // reached the file whole; a line written in part is cut off again.
  size_t write_lines(const std::string &text, const std::vector<size_t> &ends);
  // Writes the line that tells how many lines were lost; false when it failed.
  bool write_lost_notice();
  // Says on standard error that `what` failed, unless that was said already
  // since writing last worked.
  void report(const char *what, int error);

  const std::string path_prefix_;
  const uint64_t roll_bytes_;
  int fd_ = -1;
  uint32_t file_number_ = 1;
  uint64_t bytes_in_file_ = 0;     // of whole lines that reached it
  std::string batch_;              // formatted lines not yet handed to the file
  std::vector<size_t> line_ends_;  // where each line of the batch ends
  uint64_t lost_ = 0;              // lines lost since a line last reached the file
  bool reported_ = false;          // the current spell of failures is reported
};

}  // namespace nanolog

#endif  // ORVEL_NANOLOG_LOG_FILE_H_
