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
#include <memory>
#include <mutex>
#include <thread>

#include "NanoLog.hpp"
#include "late_lines.h"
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
std::atomic<bool> g_closed_at_exit{false};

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

// Points `slot` at the current log and returns that log, or null when no log
// exists; the log cannot go away until the slot is cleared.
LogFileWriter *GuardCurrentLog(GuardSlot *slot) {
  LogFileWriter *log = g_log.load();
  while (log != nullptr) {
    slot->guarded.store(log);
    LogFileWriter *again = g_log.load();
    if (again == log) break;
    log = again;
  }
  return log;
}

// Clears the slot when a push is over, also when taking a queue or a segment
// threw bad_alloc: a slot left naming a log would hold up its replacement,
// and the exit, for good.
struct ClearOnReturn {
  GuardSlot *slot;
  ~ClearOnReturn() { slot->guarded.store(nullptr, std::memory_order_release); }
};

// Clears the slot and hands it on when the caller is done with it, however.
struct HandOnOnReturn {
  GuardSlot *slot;
  ~HandOnOnReturn() {
    slot->guarded.store(nullptr, std::memory_order_release);
    slot->owned.store(false, std::memory_order_release);
  }
};

// What a logging thread keeps between its lines: its guard slot and its
// queue in the log it pushed to last. Trivially destructible, so that it can
// still be read after the thread's thread-local objects are destroyed.
struct ThreadState {
  GuardSlot *slot;
  uint64_t log_id;
  LineQueue *queue;
  bool ended;  // ThreadEnd has run: the slot is handed on, the queue closed
};

thread_local ThreadState t_state;

// Lets the writer drop the thread's queue once written out, and hands its
// slot on, when the thread ends; for the thread that calls exit(), before
// the atexit handlers and static destructors run, which may log still.
struct ThreadEnd {
  ~ThreadEnd() {
    ThreadState &state = t_state;
    if (state.slot != nullptr) {
      HandOnOnReturn hand_on{state.slot};
      LogFileWriter *log = GuardCurrentLog(state.slot);
      if (log != nullptr && log->id() == state.log_id) state.queue->close();
    }
    state = ThreadState{nullptr, 0, nullptr, true};
  }
  void arm() {}  // constructs the object, which makes the thread destroy it at its end
};

thread_local ThreadEnd t_end;

// A line that found no log. Until a log is opened it is dropped; after the
// exit has closed the log, it goes into that log's file once the close is
// over, behind every line queued before.
__attribute__((noinline, cold)) void LogWithoutLog(GuardSlot *slot, const NanoLogLine &line) {
  // The slot may still name the log being closed, and the close waits for it.
  slot->guarded.store(nullptr, std::memory_order_release);
  if (!g_closed_at_exit.load()) return;
  std::lock_guard<std::mutex> guard(g_replace_mutex);
  WriteLateLine(line);
}

// A line of a thread whose state is gone gets a queue of its own, closed
// right after the push, and a slot for just that push: the thread's end has
// passed, so nothing would close or hand on what it kept.
void LogAfterThreadEnd(NanoLogLine &line) {
  HandOnOnReturn hand_on{AcquireSlot()};
  LogFileWriter *log = GuardCurrentLog(hand_on.slot);
  if (log != nullptr) {
    LineQueue *queue = log->add_queue();
    queue->push(std::move(line));
    queue->close();
  } else {
    LogWithoutLog(hand_on.slot, line);
  }
}

// Caller holds g_replace_mutex. Returns the replaced log, which no thread
// touches any more.
std::unique_ptr<LogFileWriter> ReplaceLog(LogFileWriter *fresh) {
  std::unique_ptr<LogFileWriter> old(g_log.exchange(fresh));
  if (old == nullptr) return old;
  for (GuardSlot *slot = g_slots.load(); slot != nullptr; slot = slot->next) {
    while (slot->guarded.load() == old.get()) std::this_thread::yield();
  }
  return old;
}

// Finishes the last log when the process ends or the library is unloaded,
// and keeps its file for the lines still logged after that.
struct CloseAtExit {
  ~CloseAtExit() {
    std::lock_guard<std::mutex> guard(g_replace_mutex);
    g_closed_at_exit.store(true);
    if (std::unique_ptr<LogFileWriter> last = ReplaceLog(nullptr)) KeepForLateLines(last->stop());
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
  ReplaceLog(fresh);  // the replaced log writes out what is queued, closes its file
}

bool is_logged(LogLevel level) { return level >= LogLevel::INFO; }

bool NanoLog::operator==(NanoLogLine &line) {
  ThreadState &state = t_state;
  if (state.slot == nullptr) {
    if (state.ended) {
      LogAfterThreadEnd(line);
      return true;
    }
    t_end.arm();
    state.slot = AcquireSlot();
  }
  ClearOnReturn clear{state.slot};
  LogFileWriter *log = GuardCurrentLog(state.slot);
  if (log != nullptr) {
    if (state.log_id != log->id()) {
      state.queue = log->add_queue();
      state.log_id = log->id();
    }
    state.queue->push(std::move(line));
  } else {
    LogWithoutLog(state.slot, line);
  }
  return true;
}

}  // namespace nanolog
