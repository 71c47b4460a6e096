// Cost of a log line on the calling thread (median and 99th percentile, timed
// one call at a time; goal: median at most 300 ns) and the rate at which the
// writer thread gets lines into the file. The reference is the same line
// formatted on the calling thread into a string, which is what a synchronous
// log would at least pay. The runs log in bursts far faster than the writer
// can write, so the queue keeps taking fresh memory: where first touching a
// page is slow, that shows in the mean and the maximum, not in the median.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "NanoLog.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string g_dir;
int g_opening = 0;

struct RemoveDirAtExit {
  ~RemoveDirAtExit() {
    std::error_code ignored;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ignored);
  }
} g_remove_dir_at_exit;

void OpenLog(const benchmark::State &) {
  if (g_dir.empty()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nanolog-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    g_dir = pattern;
  }
  nanolog::initialize(nanolog::GuaranteedLogger(), g_dir,
                      "/bench-brevil-" + std::to_string(++g_opening), 500);
}

// Waits for the writer by replacing the log, then drops the files.
void CloseLog(const benchmark::State &) {
  nanolog::initialize(nanolog::GuaranteedLogger(), g_dir, "/idle", 500);
  for (const auto &entry : std::filesystem::directory_iterator(g_dir)) {
    if (entry.path().filename() != "idle.1.txt") std::filesystem::remove(entry.path());
  }
}

void ReportPercentiles(benchmark::State &state, std::vector<int64_t> &nanos) {
  std::sort(nanos.begin(), nanos.end());
  auto at = [&nanos](double q) {
    return static_cast<double>(nanos[static_cast<size_t>(q * (nanos.size() - 1))]);
  };
  state.counters["median_ns"] = benchmark::Counter(at(0.5), benchmark::Counter::kAvgThreads);
  state.counters["p99_ns"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
  state.counters["max_ns"] = benchmark::Counter(at(1.0), benchmark::Counter::kAvgThreads);
  double sum = 0;
  for (int64_t n : nanos) sum += static_cast<double>(n);
  state.counters["mean_ns"] =
      benchmark::Counter(sum / static_cast<double>(nanos.size()), benchmark::Counter::kAvgThreads);
}

// Per-call time of a logging statement as the sink writes it.
void BM_CallerCost(benchmark::State &state) {
  std::vector<int64_t> nanos;
  nanos.reserve(static_cast<size_t>(state.max_iterations));
  const std::string topic = "cdc_kafka_channel";
  int64_t offset = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    LOG_INFO << "% Message delivered to topic " << topic << " [" << 0 << "] at offset " << offset++;
    nanos.push_back((Clock::now() - start).count());
  }
  ReportPercentiles(state, nanos);
}
BENCHMARK(BM_CallerCost)->Setup(OpenLog)->Teardown(CloseLog)->Iterations(200000)->Threads(1);
BENCHMARK(BM_CallerCost)->Setup(OpenLog)->Teardown(CloseLog)->Iterations(200000)->Threads(4);

// The reference: the same line formatted on the calling thread.
void BM_FormatInCaller(benchmark::State &state) {
  std::vector<int64_t> nanos;
  nanos.reserve(static_cast<size_t>(state.max_iterations));
  const std::string topic = "cdc_kafka_channel";
  int64_t offset = 0;
  std::string text;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    nanolog::NanoLogLine line(nanolog::LogLevel::INFO, __FILE__, __func__, __LINE__);
    line << "% Message delivered to topic " << topic << " [" << 0 << "] at offset " << offset++;
    text.clear();
    line.format(text);
    benchmark::DoNotOptimize(text.data());
    nanos.push_back((Clock::now() - start).count());
  }
  ReportPercentiles(state, nanos);
}
BENCHMARK(BM_FormatInCaller)->Iterations(200000);

// Lines per second from the first log call until the writer has put the
// last one into the file.
void BM_WriterThroughput(benchmark::State &state) {
  const int kLines = 200000;
  for (auto _ : state) {
    OpenLog(state);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kLines; ++i) LOG_INFO << "line " << i << " of the throughput run";
    CloseLog(state);
    std::chrono::duration<double> seconds = Clock::now() - start;
    state.SetIterationTime(seconds.count());
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriterThroughput)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
