// Ends by returning from main with the log still open, in one of two ways:
//   threads      several threads log, and one more goes on logging through
//                the process's exit;
//   destructors  an atexit handler and a static object's destructor log
//                during the exit, after the main thread's thread-local
//                objects are gone, with pauses in which the writer catches
//                up; then a global object made before the log's own static
//                objects logs from its destructor, after the log is closed.
// Usage: nano_log_exit_helper DIR threads|destructors
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "NanoLog.hpp"

namespace {

// Lines of 6 KB: the 200 lines of each kind take the log past its roll size,
// so that lines logged after the close roll the file as well.
void LogExitLines(const char *kind) {
  const std::string padding(6000, '.');
  for (int n = 0; n < 200; ++n) {
    LOG_INFO << kind << ' ' << n << ' ' << padding;
    if (n % 10 == 9) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

struct LogsWhenDestroyed {
  const char *kind;  // logs nothing when null
  ~LogsWhenDestroyed() {
    if (kind != nullptr) LogExitLines(kind);
  }
};

// Made before any static object of the log, as a program's own globals
// usually are, so destroyed after the log is closed.
LogsWhenDestroyed global_logs_when_destroyed __attribute__((init_priority(101))){nullptr};

void LogAtExit() { LogExitLines("atexit"); }

void LogFromThreads() {
  std::thread([] {
    for (long n = 0;; ++n) LOG_INFO << "late " << n;
  }).detach();
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([w] {
      for (int n = 0; n < 25000; ++n) LOG_INFO << "w" << w << " n" << n;
    });
  }
  for (std::thread &worker : workers) worker.join();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[2];
  nanolog::initialize(nanolog::GuaranteedLogger(), argv[1], "/exit", 1);
  if (mode == "threads") {
    LogFromThreads();
  } else if (mode == "destructors") {
    global_logs_when_destroyed.kind = "global";
    // Made after the log, so destroyed before it.
    static LogsWhenDestroyed logs_when_destroyed{"static"};
    std::atexit(LogAtExit);
  } else {
    return 2;
  }
  LOG_CRIT << "main last";
  return 0;
}
