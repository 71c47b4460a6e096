#ifndef ORVEL_NANOLOG_LOG_FILE_WRITER_H_
#define ORVEL_NANOLOG_LOG_FILE_WRITER_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "NanoLog.hpp"
#include "line_queue.h"

namespace nanolog {

// One log: its queue of recorded lines and the writer thread that formats
// them into numbered, rolling files. The destructor writes out every line
// still queued, closes the file and ends the thread; it may only run once no
// thread can push any more.
class LogFileWriter {
 public:
  // Opens file number 1 at once and starts the writer thread.
  LogFileWriter(std::string path_prefix, uint64_t roll_bytes);
  ~LogFileWriter();
  LogFileWriter(const LogFileWriter &) = delete;
  LogFileWriter &operator=(const LogFileWriter &) = delete;

  void push(NanoLogLine &&line) { queue_.push(std::move(line)); }

 private:
  void run();
  void write(const std::string &text);
  void open_file();

  const std::string path_prefix_;
  const uint64_t roll_bytes_;
  FILE *file_ = nullptr;
  uint32_t file_number_ = 0;
  uint64_t bytes_in_file_ = 0;

  LineQueue queue_;
  std::atomic<bool> stopping_{false};
  std::thread writer_;
};

}  // namespace nanolog

#endif  // ORVEL_NANOLOG_LOG_FILE_WRITER_H_
