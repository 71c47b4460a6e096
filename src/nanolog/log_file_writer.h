#ifndef ORVEL_NANOLOG_LOG_FILE_WRITER_H_
#define ORVEL_NANOLOG_LOG_FILE_WRITER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line_pass.h"
#include "line_queue.h"
#include "log_file.h"

namespace nanolog {

// One log: a queue per logging thread and the writer thread that takes the
// waiting lines of all queues, oldest first, and writes them into numbered,
// rolling files. Stopping it writes out every line still queued and ends the
// thread; it may only happen once no thread can push any more. The destructor
// stops it if that was not done, and closes the file unless it was handed over.
class LogFileWriter {
 public:
  // Opens file number 1 at once and starts the writer thread.
  LogFileWriter(std::string path_prefix, uint64_t roll_bytes);
  ~LogFileWriter();
  LogFileWriter(const LogFileWriter &) = delete;
  LogFileWriter &operator=(const LogFileWriter &) = delete;

  // Distinguishes this log from every other log of the process, also from
  // one that later reuses its address.
  uint64_t id() const { return id_; }

  // A new queue for the calling thread, owned by this log; the thread closes
  // it when it ends, and the writer drops it once it has written it out.
  LineQueue *add_queue();

  // Stops the writer and hands over the file, for writing on without it.
  std::unique_ptr<LogFile> stop();

 private:
  void run();
  void refresh(std::vector<LineQueue *> &queues);

  const uint64_t id_;
  std::unique_ptr<LogFile> file_;
  LinePass pass_;

  std::mutex queues_mutex_;
  std::vector<std::unique_ptr<LineQueue>> queues_;  // guarded by queues_mutex_
  std::atomic<uint64_t> queues_added_{0};
  std::atomic<bool> stopping_{false};
  std::thread writer_;
};

}  // namespace nanolog

#endif  // ORVEL_NANOLOG_LOG_FILE_WRITER_H_
