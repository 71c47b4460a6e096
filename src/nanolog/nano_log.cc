// The process-wide log and its safe replacement while other threads log.
//
// A logging thread registers in the user counter of the current epoch before
// it reads the log pointer and leaves it after its push. A replacement
// publishes the new log, moves to the next epoch and waits until the counter
// of the previous epoch is empty; only then is the old log finished and
// deleted. Threads that register while the epoch moves see the change on
// their second look and register again, so no thread ever touches a log that
// may be gone, and the wait cannot be starved by new arrivals.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "NanoLog.hpp"
#include "log_file_writer.h"

namespace nanolog {

namespace {

std::atomic<LogFileWriter *> g_log{nullptr};
std::atomic<uint64_t> g_epoch{0};
struct alignas(64) UserCount {
  std::atomic<uint64_t> value{0};
};
UserCount g_users[2];
std::mutex g_replace_mutex;

constexpr uint64_t kMiB = 1024 * 1024;

// Caller holds g_replace_mutex.
void ReplaceLog(LogFileWriter *fresh) {
  LogFileWriter *old = g_log.exchange(fresh);
  uint64_t epoch = g_epoch.fetch_add(1);
  std::atomic<uint64_t> &users = g_users[epoch & 1].value;
  while (users.load() != 0) std::this_thread::yield();
  delete old;  // writes out what is queued, closes the file
}

// Finishes the last log when the process ends or the library is unloaded.
struct CloseAtExit {
  ~CloseAtExit() {
    std::lock_guard<std::mutex> guard(g_replace_mutex);
    ReplaceLog(nullptr);
  }
} g_close_at_exit;

}  // namespace

void initialize(GuaranteedLogger, const std::string &log_directory,
                const std::string &log_file_name, uint32_t log_file_roll_size_mb) {
  uint64_t roll_bytes = (log_file_roll_size_mb == 0 ? 1 : log_file_roll_size_mb) * kMiB;
  std::lock_guard<std::mutex> guard(g_replace_mutex);
  LogFileWriter *fresh;
  try {
    fresh = new LogFileWriter(log_directory + log_file_name, roll_bytes);
  } catch (...) {
    return;  // no writer thread could be started: the current log stays
  }
  ReplaceLog(fresh);
}

bool is_logged(LogLevel level) { return level >= LogLevel::INFO; }

bool NanoLog::operator==(NanoLogLine &line) {
  for (;;) {
    uint64_t epoch = g_epoch.load();
    std::atomic<uint64_t> &users = g_users[epoch & 1].value;
    users.fetch_add(1);
    if (g_epoch.load() == epoch) {
      if (LogFileWriter *log = g_log.load()) log->push(std::move(line));
      users.fetch_sub(1);
      return true;
    }
    users.fetch_sub(1);
  }
}

}  // namespace nanolog
