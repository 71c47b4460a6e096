// Ends by returning from main with the log still open, in one of two ways:
//   threads      several threads log, and one more goes on logging through
//                the process's exit;
//   destructors  an atexit handler and a static object's destructor log
//                during the exit, after the main thread's thread-local
//                objects are gone, with pauses in which the writer catches up.
// Usage: nano_log_exit_helper DIR threads|destructors
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "NanoLog.hpp"

namespace {

void LogExitLines(const char *kind) {
  for (int n = 0; n < 200; ++n) {
    LOG_INFO << kind << ' ' << n;
    if (n % 10 == 9) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

struct LogsWhenDestroyed {
  ~LogsWhenDestroyed() { LogExitLines("static"); }
};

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
    // Made after the log, so destroyed before it.
    static LogsWhenDestroyed logs_when_destroyed;
    std::atexit(LogAtExit);
  } else {
    return 2;
  }
  LOG_CRIT << "main last";
  return 0;
}
