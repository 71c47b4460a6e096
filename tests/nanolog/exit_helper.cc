// Logs from several threads and ends by returning from main, leaving the log
// open, while one more thread goes on logging through the process's exit.
// Usage: nano_log_exit_helper DIR
#include <thread>
#include <vector>

#include "NanoLog.hpp"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  nanolog::initialize(nanolog::GuaranteedLogger(), argv[1], "/exit", 1);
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
  LOG_CRIT << "main last";
  return 0;
}
