// The log's cost on the calling thread and the pace of its writer thread.
//
// Writer: lines per second in which the writer drains 512,000 lines that 1, 4
// or 64 threads have queued (shared out evenly), from the moment its file
// takes lines until the last one is in it: its pace with that many queues to
// serve. (About a thousand lines, the writer's batch and the pipe's buffer,
// went out before the clock starts.)
//
// Caller: the time of each logging statement on 1 and 4 threads that log in
// bursts of 300 lines, together at the writer's pace just measured for that
// many threads (goal: p50 <= 100 ns, p99.9 <= 1 us). Each call is timed with
// two clock reads; the clock's own median cost, printed first, is taken off
// every time. The reference is the same line formatted on the calling
// thread, which is what a synchronous log would at least pay.
//
// Usage: nano_log_bench   (prints one run; repeat it to see the spread)

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "NanoLog.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kDrainLines = 512000;
constexpr size_t kBurstLines = 300;
constexpr size_t kTimedLinesPerThread = 200000;

class LogDir {
 public:
  LogDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nanolog-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~LogDir() {
    // The last log goes first, so that its file is closed before it is
    // removed; the empty file of the log that stays open goes with the
    // directory.
    nanolog::initialize(nanolog::GuaranteedLogger(), path_, "/last", 1);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  LogDir(const LogDir &) = delete;
  LogDir &operator=(const LogDir &) = delete;

  const std::string &path() const { return path_; }

  void open(const std::string &name) {
    nanolog::initialize(nanolog::GuaranteedLogger(), path_, "/" + name, 500);
  }
  // Waits until the writer has written every queued line, by replacing the
  // log, and drops the files.
  void finish() {
    open("idle");
    for (const auto &entry : std::filesystem::directory_iterator(path_)) {
      if (entry.path().filename() != "idle.1.txt") std::filesystem::remove(entry.path());
    }
  }

 private:
  std::string path_;
};

int64_t Nanos(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

int64_t At(const std::vector<int64_t> &sorted, double share) {
  return sorted[static_cast<size_t>(share * static_cast<double>(sorted.size() - 1))];
}

void PrintPercentiles(const char *what, std::vector<int64_t> nanos) {
  std::sort(nanos.begin(), nanos.end());
  std::printf("%-34s p50 %6lld  p99 %6lld  p99.9 %7lld  max %9lld  (ns, %zu calls)\n", what,
              static_cast<long long>(At(nanos, 0.5)), static_cast<long long>(At(nanos, 0.99)),
              static_cast<long long>(At(nanos, 0.999)), static_cast<long long>(At(nanos, 1.0)),
              nanos.size());
}

int64_t ClockCost() {
  std::vector<int64_t> nanos(1000000);
  for (int64_t &n : nanos) {
    Clock::time_point a = Clock::now();
    n = Nanos(Clock::now() - a);
  }
  PrintPercentiles("clock read (steady_clock::now)", nanos);
  std::nth_element(nanos.begin(), nanos.begin() + nanos.size() / 2, nanos.end());
  return nanos[nanos.size() / 2];
}

// The line the plug-in logs for every delivered message.
void LogDelivered(const std::string &topic, int64_t offset) {
  LOG_INFO << "% Message delivered to topic " << topic << " [" << 0 << "] at offset " << offset;
}

// Lines per second that the writer drains once `threads` threads have queued
// kDrainLines in all. The log file is a FIFO whose reader holds back until
// the callers are done: the writer, stuck on a full pipe, takes in no more
// than a pipe's worth meanwhile, and the callers do not compete with it.
double WriterLinesPerSecond(LogDir &dir, int threads) {
  const std::string topic = "cdc_kafka_channel";
  const std::string name = "drain-" + std::to_string(threads);
  if (mkfifo((dir.path() + "/" + name + ".1.txt").c_str(), 0600) != 0) std::abort();
  std::atomic<bool> go{false};
  std::thread reader([&] {
    int fd = open((dir.path() + "/" + name + ".1.txt").c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char buf[1 << 16];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  });
  dir.open(name);  // returns once the reader has the FIFO open
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&topic, threads] {
      for (size_t i = 0; i < kDrainLines / static_cast<size_t>(threads); ++i) {
        LogDelivered(topic, static_cast<int64_t>(i));
      }
    });
  }
  for (std::thread &caller : callers) caller.join();
  Clock::time_point start = Clock::now();
  go.store(true);
  dir.finish();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  reader.join();
  return static_cast<double>(kDrainLines) / seconds;
}

// Times every call of `threads` threads that log in bursts, all together at
// `lines_per_second`.
std::vector<int64_t> PacedCallerCost(LogDir &dir, int threads, double lines_per_second,
                                     int64_t clock_cost) {
  const std::string topic = "cdc_kafka_channel";
  const auto burst_period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kBurstLines) * threads / lines_per_second));
  std::vector<std::vector<int64_t>> per_thread(static_cast<size_t>(threads));
  dir.open("paced");
  std::vector<std::thread> callers;
  for (auto &nanos : per_thread) {
    callers.emplace_back([&, burst_period] {
      // Written in full first: a page touched for the first time while
      // timing would be counted as the log's cost.
      nanos.assign(kTimedLinesPerThread, 0);
      Clock::time_point next = Clock::now();
      for (size_t done = 0; done < kTimedLinesPerThread;) {
        for (size_t i = 0; i < kBurstLines && done < kTimedLinesPerThread; ++i, ++done) {
          Clock::time_point start = Clock::now();
          LogDelivered(topic, static_cast<int64_t>(done));
          nanos[done] = std::max<int64_t>(0, Nanos(Clock::now() - start) - clock_cost);
        }
        next += burst_period;
        std::this_thread::sleep_until(next);
      }
    });
  }
  for (std::thread &caller : callers) caller.join();
  dir.finish();
  std::vector<int64_t> all;
  for (const auto &nanos : per_thread) all.insert(all.end(), nanos.begin(), nanos.end());
  return all;
}

std::vector<int64_t> FormatInCallerCost(int64_t clock_cost) {
  const std::string topic = "cdc_kafka_channel";
  std::vector<int64_t> nanos(kTimedLinesPerThread);
  std::string text;
  for (size_t i = 0; i < kTimedLinesPerThread; ++i) {
    Clock::time_point start = Clock::now();
    nanolog::NanoLogLine line(nanolog::LogLevel::INFO, __FILE__, __func__, __LINE__);
    line << "% Message delivered to topic " << topic << " [" << 0 << "] at offset " << i;
    text.clear();
    line.format(text);
    nanos[i] = std::max<int64_t>(0, Nanos(Clock::now() - start) - clock_cost);
  }
  return nanos;
}

}  // namespace

int main() {
  LogDir dir;
  int64_t clock_cost = ClockCost();
  std::printf("caller times below have the clock's median cost (%lld ns) taken off\n\n",
              static_cast<long long>(clock_cost));

  std::vector<double> writer_rate;
  for (int threads : {1, 4, 64}) {
    writer_rate.push_back(WriterLinesPerSecond(dir, threads));
    std::printf("writer, %2d thread(s) having logged: %10.0f lines/s (%zu lines)\n", threads,
                writer_rate.back(), kDrainLines);
  }
  std::printf("\n");

  for (size_t i = 0; i < 2; ++i) {
    int threads = i == 0 ? 1 : 4;
    std::vector<int64_t> nanos = PacedCallerCost(dir, threads, writer_rate[i], clock_cost);
    char what[64];
    std::snprintf(what, sizeof what, "log call, %d thread(s) at %.2fM/s", threads,
                  writer_rate[i] / 1e6);
    PrintPercentiles(what, nanos);
  }
  PrintPercentiles("reference: format in the caller", FormatInCallerCost(clock_cost));
  return 0;
}
