#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NanoLog.hpp"
#include "log_files.h"

namespace {

using nanolog_test::FinishCurrentLog;
using nanolog_test::LogLine;
using nanolog_test::NumberedFiles;
using nanolog_test::ParseLine;
using nanolog_test::ReadFile;
using nanolog_test::SplitLines;
using nanolog_test::TempDir;

uint64_t NowMicros() {
  timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
}

// Microseconds since the epoch of a line's "[%Y-%m-%d %T.uuuuuu]" field.
uint64_t StampMicros(const std::string &date, const std::string &time, const std::string &micros) {
  tm utc = {};
  strptime((date + " " + time).c_str(), "%Y-%m-%d %T", &utc);
  return static_cast<uint64_t>(timegm(&utc)) * 1000000u + std::stoull(micros);
}

TEST(NanoLogTest, FileNameAndLineFormat) {
  TempDir dir;
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/udf-brevil-1700000000", 500);
  const std::string prefix = dir.path() + "/udf-brevil-1700000000";
  ASSERT_TRUE(std::filesystem::exists(prefix + ".1.txt"));  // opened by initialize

  uint64_t before = NowMicros();
  // clang-format off
  const int first_line = __LINE__ + 1;
  LOG_INFO << "text " << std::string("string") << ' ' << -42 << ' ' << UINT64_MAX << ' ' << int32_t{7} << std::string("zero\0byte", 9);
  LOG_WARN << "warn";
  LOG_CRIT << "% Message delivered to topic " << "t" << " [" << 3 << "] at offset " << int64_t{99};
  LOG_INFO;
  // clang-format on
  uint64_t after = NowMicros();
  FinishCurrentLog();

  EXPECT_THAT(NumberedFiles(prefix), testing::SizeIs(1));
  std::vector<std::string> lines = SplitLines(ReadFile(prefix + ".1.txt"));
  ASSERT_EQ(lines.size(), 4u);
  const struct {
    const char *level;
    std::string values;
  } expected[] = {
      {"INFO", "text string -42 18446744073709551615 7" + std::string("zero\0byte", 9)},
      {"WARN", "warn"},
      {"CRIT", "% Message delivered to topic t [3] at offset 99"},
      {"INFO", ""},
  };
  uint64_t previous = before;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    LogLine m;
    ASSERT_TRUE(ParseLine(lines[i], m));
    uint64_t stamp = StampMicros(m.date, m.time, m.micros);
    EXPECT_GE(stamp, previous);
    EXPECT_LE(stamp, after);
    previous = stamp;
    EXPECT_EQ(m.level, expected[i].level);
    EXPECT_EQ(m.thread, std::to_string(static_cast<uint64_t>(pthread_self())));
    EXPECT_EQ(m.file, __FILE__);
    EXPECT_EQ(m.function, "TestBody");
    EXPECT_EQ(m.line, std::to_string(first_line + static_cast<int>(i)));
    EXPECT_EQ(m.values, expected[i].values);
  }
}

// The writer gathers lines into batches; a line must still reach the file
// once nothing more is waiting, not only when the log is replaced.
TEST(NanoLogTest, LineReachesTheFileWhileTheLogStaysOpen) {
  TempDir dir;
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/open", 1);
  LOG_INFO << "first";
  LOG_INFO << "second";
  const std::string path = dir.path() + "/open.1.txt";
  for (int wait = 0; wait < 1000 && SplitLines(ReadFile(path)).size() < 2; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(SplitLines(ReadFile(path)),
              testing::ElementsAre(testing::EndsWith("] first"), testing::EndsWith("] second")));
  FinishCurrentLog();
}

TEST(NanoLogTest, RollsPastTheSizeIntoNumberedFiles) {
  TempDir dir;
  const std::string prefix = dir.path() + "/roll";
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/roll", 1);
  const std::string payload(1000, 'x');
  const int kLines = 2200;  // a little over 2 MiB in all
  for (int i = 0; i < kLines; ++i) LOG_INFO << i << ' ' << payload;
  FinishCurrentLog();

  EXPECT_THAT(NumberedFiles(prefix), testing::SizeIs(3));
  // Each file but the last closed right after the line that took it past 1 MiB.
  nanolog_test::LogContents contents = nanolog_test::ReadLog(prefix, 1048576);
  ASSERT_EQ(contents.values.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    EXPECT_EQ(contents.values[static_cast<size_t>(i)], std::to_string(i) + " " + payload);
  }
  EXPECT_EQ(contents.notices, 0);
}

TEST(NanoLogTest, NumbersRestartAtOneForEachOpening) {
  TempDir dir;
  for (int opening = 0; opening < 2; ++opening) {
    nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/open" + std::to_string(opening),
                        1);
    LOG_INFO << "opening " << opening;
  }
  FinishCurrentLog();
  EXPECT_THAT(SplitLines(ReadFile(dir.path() + "/open0.1.txt")),
              testing::ElementsAre(testing::EndsWith("] opening 0")));
  EXPECT_THAT(SplitLines(ReadFile(dir.path() + "/open1.1.txt")),
              testing::ElementsAre(testing::EndsWith("] opening 1")));
}

// Threads that log a few lines and end, in waves, while the log is replaced
// once: every line is written although the queues of ended threads go.
TEST(NanoLogTest, LinesOfEndedThreadsAreWritten) {
  TempDir dir;
  const int kWaves = 50;
  const int kThreadsPerWave = 8;
  for (int log = 0; log < 2; ++log) {
    nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/ended-" + std::to_string(log),
                        1);
    for (int wave = log * kWaves / 2; wave < (log + 1) * kWaves / 2; ++wave) {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreadsPerWave; ++t) {
        threads.emplace_back([wave, t] {
          for (int n = 0; n < 3; ++n) LOG_INFO << "wave " << wave << " thread " << t << " n" << n;
        });
      }
      for (std::thread &thread : threads) thread.join();
    }
  }
  FinishCurrentLog();

  std::set<std::string> values;
  for (int log = 0; log < 2; ++log) {
    for (const std::string &line :
         SplitLines(ReadFile(dir.path() + "/ended-" + std::to_string(log) + ".1.txt"))) {
      LogLine m;
      ASSERT_TRUE(ParseLine(line, m)) << line;
      EXPECT_TRUE(values.insert(m.values).second) << "twice: " << line;
    }
  }
  EXPECT_EQ(values.size(), static_cast<size_t>(kWaves * kThreadsPerWave * 3));
}

// A thread-local object made before the thread's first line is destroyed
// after the log's own state of the thread: the lines its destructor makes are
// written like any other and in order, also when the writer has caught up
// with the thread meanwhile.
TEST(NanoLogTest, LinesOfThreadLocalDestructorsAreWritten) {
  struct LogsWhenDestroyed {
    int thread = -1;
    ~LogsWhenDestroyed() {
      for (int n = 0; n < 100; ++n) {
        LOG_INFO << "thread " << thread << " n" << n;
        if (n % 10 == 9) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  };
  const int kThreads = 4;
  TempDir dir;
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/tls", 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      thread_local LogsWhenDestroyed logs_when_destroyed;
      logs_when_destroyed.thread = t;
      LOG_INFO << "thread " << t << " first";
    });
  }
  for (std::thread &thread : threads) thread.join();
  FinishCurrentLog();

  std::vector<int> next(kThreads, -1);  // -1: the first line is due
  for (const std::string &line : SplitLines(ReadFile(dir.path() + "/tls.1.txt"))) {
    LogLine m;
    ASSERT_TRUE(ParseLine(line, m)) << line;
    int t = m.values[7] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    std::string expected = next[t] < 0 ? "first" : "n" + std::to_string(next[t]);
    ASSERT_EQ(m.values, "thread " + std::to_string(t) + " " + expected) << "lost or out of order";
    ++next[t];
  }
  EXPECT_THAT(next, testing::Each(100));
}

// Threads that log in turns, each line made after the one before it: the file
// lists the lines in that order, across threads, however the writer's passes
// fall between them.
TEST(NanoLogTest, LinesOfSeveralThreadsFollowTheirTimeOrder) {
  const int kThreads = 4;
  const int kTurns = 2000;
  TempDir dir;
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/turns", 1);
  std::atomic<int> turn{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kThreads; ++w) {
    workers.emplace_back([&turn, w] {
      for (int mine = w; mine < kTurns; mine += kThreads) {
        while (turn.load() != mine) {
        }
        LOG_INFO << "turn " << mine;
        // The next line gets a later microsecond: equal stamps have no order.
        uint64_t stamped = NowMicros();
        while (NowMicros() <= stamped + 1) {
        }
        turn.store(mine + 1);
      }
    });
  }
  for (std::thread &t : workers) t.join();
  FinishCurrentLog();

  std::vector<std::string> lines = SplitLines(ReadFile(dir.path() + "/turns.1.txt"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kTurns));
  for (int n = 0; n < kTurns; ++n) {
    ASSERT_THAT(lines[static_cast<size_t>(n)], testing::EndsWith("] turn " + std::to_string(n)));
  }
}

// A fresh thread logs a line and hands over to the main thread, which logs at
// once, over and over: when the main thread's line is stamped later, it is
// written later, however the writer's passes fall between the two lines and
// the new thread's adding of its queue.
TEST(NanoLogTest, LineOfAFreshThreadPrecedesTheLineMadeAfterIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const int kHandOffs = 2000;  // starting a thread is dear there; the normal build tries more
#else
  const int kHandOffs = 20000;  // misordered a few lines of these before
#endif
  TempDir dir;
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/handoff", 1);
  for (int i = 0; i < kHandOffs; ++i) {
    std::atomic<bool> logged{false};
    std::thread thread([&logged, i] {
      LOG_INFO << "thread " << i;
      logged.store(true);
    });
    while (!logged.load()) {
    }
    LOG_INFO << "main " << i;
    thread.join();
  }
  FinishCurrentLog();

  // Per hand-off and side: where the line is in the files, and its stamp.
  std::map<std::string, std::pair<size_t, uint64_t>> found;
  for (const std::string &file : NumberedFiles(dir.path() + "/handoff")) {
    for (const std::string &line : SplitLines(ReadFile(file))) {
      LogLine m;
      ASSERT_TRUE(ParseLine(line, m)) << line;
      found[m.values] = {found.size(), StampMicros(m.date, m.time, m.micros)};
    }
  }
  ASSERT_EQ(found.size(), static_cast<size_t>(2 * kHandOffs));
  int misordered = 0;
  for (int i = 0; i < kHandOffs; ++i) {
    auto first = found.at("thread " + std::to_string(i));
    auto second = found.at("main " + std::to_string(i));
    if (first.second < second.second && first.first > second.first) ++misordered;
  }
  EXPECT_EQ(misordered, 0);
}

// Several threads log while the log is replaced over and over: every line is
// found exactly once and whole, and each thread's lines keep their order
// across the files of one log and from one log to the next.
TEST(NanoLogTest, ReplacingTheLogWhileThreadsLogLosesNothing) {
  const int kThreads = 4;
  const int kLinesPerThread = 100000;
  TempDir dir;
  auto prefix = [&dir](int log) { return dir.path() + "/udf-brevil-" + std::to_string(log); };
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/udf-brevil-0", 1);

  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  std::vector<uint64_t> thread_ids(kThreads);
  for (int w = 0; w < kThreads; ++w) {
    workers.emplace_back([&, w] {
      thread_ids[w] = static_cast<uint64_t>(pthread_self());
      for (int n = 0; n < kLinesPerThread; ++n) {
        LOG_INFO << "w" << w << " n" << n << " payload-"
                 << std::string(static_cast<size_t>(n % 64), 'p');
      }
      finished.fetch_add(1);
    });
  }
  int logs = 1;
  for (; finished.load() < kThreads; ++logs) {
    nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(),
                        "/udf-brevil-" + std::to_string(logs), 1);
  }
  for (std::thread &t : workers) t.join();
  FinishCurrentLog();

  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLinesPerThread, false));
  std::vector<int> last(kThreads, -1);
  int logs_with_lines = 0;
  for (int log = 0; log < logs; ++log) {
    std::vector<std::string> files = NumberedFiles(prefix(log));
    ASSERT_FALSE(files.empty()) << prefix(log);
    if (std::filesystem::file_size(files[0]) > 0) ++logs_with_lines;
    for (const std::string &file : files) {
      for (const std::string &line : SplitLines(ReadFile(file))) {
        LogLine m;
        ASSERT_TRUE(ParseLine(line, m)) << line;
        int w = -1;
        int n = -1;
        int consumed = -1;
        std::sscanf(m.values.c_str(), "w%d n%d payload-%n", &w, &n, &consumed);
        ASSERT_TRUE(consumed > 0 && w >= 0 && w < kThreads && n >= 0 && n < kLinesPerThread)
            << line;
        EXPECT_EQ(m.values.substr(static_cast<size_t>(consumed)),
                  std::string(static_cast<size_t>(n % 64), 'p'));
        EXPECT_EQ(m.thread, std::to_string(thread_ids[w]));
        EXPECT_FALSE(seen[w][n]) << "twice: " << line;
        EXPECT_GT(n, last[w]) << "out of order: " << line;
        seen[w][n] = true;
        last[w] = n;
      }
    }
  }
  EXPECT_GE(logs_with_lines, 2);
  for (int w = 0; w < kThreads; ++w) {
    for (int n = 0; n < kLinesPerThread; ++n) {
      ASSERT_TRUE(seen[w][n]) << "missing w" << w << " n" << n;
    }
  }
}

}  // namespace
