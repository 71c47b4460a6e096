// The process-wide log and its safe replacement while other threads log.
//
// Each logging thread owns a guard slot. Before it touches the current log it
// writes the log's address into its slot and checks that the log is still
// current; it clears the slot after its push. A replacement publishes the
// new log first and then waits until no slot names the old one; only then is
// the old log finished and deleted. A thread that sees the change on its
// second look guards the new log instead, so no thread touches a log that may
// be gone, and logging threads share no written memory with each other.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "NanoLog.hpp"
#include "log_file_writer.h"

namespace nanolog {

namespace {

struct alignas(64) GuardSlot {
  std::atomic<LogFileWriter *> guarded{nullptr};
  std::atomic<bool> owned{true};
  GuardSlot *next = nullptr;  // fixed once the slot is in the list
};

std::atomic<LogFileWriter *> g_log{nullptr};
// Slots are never freed; a thread that ends hands its slot on.
std::atomic<GuardSlot *> g_slots{nullptr};
std::mutex g_replace_mutex;

constexpr uint64_t kMiB = 1024 * 1024;

GuardSlot *AcquireSlot() {
  for (GuardSlot *slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    bool expected = false;
    if (!slot->owned.load(std::memory_order_relaxed) &&
        slot->owned.compare_exchange_strong(expected, true)) {
      return slot;
    }
  }
  GuardSlot *slot = new GuardSlot;
  slot->next = g_slots.load();
  while (!g_slots.compare_exchange_weak(slot->next, slot)) {
  }
  return slot;
}

// What a logging thread keeps between its lines: its guard slot and its
// queue in the log it pushed to last.
struct ThreadState {
  GuardSlot *slot = nullptr;
  uint64_t log_id = 0;
  LineQueue *queue = nullptr;

  ~ThreadState() {
    if (slot != nullptr) slot->owned.store(false, std::memory_order_release);
    slot = nullptr;
  }
};

thread_local ThreadState t_state;

// Caller holds g_replace_mutex.
void ReplaceLog(LogFileWriter *fresh) {
  LogFileWriter *old = g_log.exchange(fresh);
  if (old == nullptr) return;
  for (GuardSlot *slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    while (slot->guarded.load() == old) std::this_thread::yield();
  }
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
  ThreadState &state = t_state;
  if (state.slot == nullptr) state.slot = AcquireSlot();
  LogFileWriter *log = g_log.load();
  for (;;) {
    if (log == nullptr) break;
    state.slot->guarded.store(log);
    LogFileWriter *again = g_log.load();
    if (again == log) break;
    log = again;
  }
  if (log != nullptr) {
    if (state.log_id != log->id()) {
      state.queue = log->add_queue();
      state.log_id = log->id();
    }
    state.queue->push(std::move(line));
  }
  state.slot->guarded.store(nullptr, std::memory_order_release);
  return true;
}

}  // namespace nanolog
