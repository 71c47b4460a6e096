// A log whose file cannot be written for a while: lines reach the file whole
// or not at all, the lines lost are counted and reported in the file once
// writing works again, standard error says so once, and a file that could not
// be opened is opened later. Its own program: it limits the file size of the
// whole process and takes over standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "NanoLog.hpp"
#include "log_files.h"

namespace {

using nanolog_test::FinishCurrentLog;
using nanolog_test::LogContents;
using nanolog_test::ReadLog;
using nanolog_test::StderrCapture;
using nanolog_test::TempDir;

constexpr uint64_t kMiB = 1024 * 1024;
const char kReport[] = "nanolog: cannot ";

std::string Value(const std::string &kind, int n) {
  return kind + " " + std::to_string(n) + " " + std::string(100, 'x');
}

// Logs `count` lines of `kind`; `lines` gets their values, in order.
void LogLines(const std::string &kind, int count, std::vector<std::string> &lines) {
  for (int n = 0; n < count; ++n) {
    lines.push_back(Value(kind, n));
    LOG_INFO << lines.back();
  }
}

// What was written is what was logged less a run of lost lines, which the
// notices count, and the lines logged once writing worked again are all there.
void ExpectLossToldAndLaterLinesWritten(const LogContents &contents,
                                        const std::vector<std::string> &logged,
                                        const std::vector<std::string> &later) {
  EXPECT_EQ(contents.values.size() + contents.lost, logged.size() + later.size());
  std::vector<std::string> all = logged;
  all.insert(all.end(), later.begin(), later.end());
  size_t next = 0;  // the written lines follow the logged ones in order
  for (const std::string &values : contents.values) {
    while (next < all.size() && all[next] != values) ++next;
    ASSERT_LT(next, all.size()) << "not logged, or out of order: " << values;
    ++next;
  }
  EXPECT_THAT(contents.values, testing::IsSupersetOf(later));
}

TEST(NanoLogWriteErrorTest, FileSizeLimitLosesWholeLinesAndTellsHowMany) {
  TempDir dir;
  StderrCapture captured;
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit low = limit;
  low.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);

  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/full", 1);
  std::vector<std::string> before;
  std::vector<std::string> after;
  // Far past the limit, and past the roll size as well, counting bytes that
  // never reached the file.
  LogLines("before", 12000, before);
  bool reported = captured.WaitFor(kReport);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ASSERT_TRUE(reported);
  LogLines("after", 1000, after);
  FinishCurrentLog();

  LogContents contents = ReadLog(dir.path() + "/full", kMiB);
  EXPECT_EQ(contents.notices, 1);
  EXPECT_GT(contents.lost, 0u);
  ExpectLossToldAndLaterLinesWritten(contents, before, after);
  EXPECT_THAT(captured.Text(),
              testing::ContainsRegex("^nanolog: cannot write [^\n]*/full.1.txt: "));
  EXPECT_EQ(captured.Text().find(kReport, 1), std::string::npos) << "reported more than once";
}

// The directory is missing when the log opens its first file, or when it
// rolls to the next: the file is opened once the directory is back.
TEST(NanoLogWriteErrorTest, FileThatCouldNotBeOpenedIsOpenedLater) {
  const struct {
    const char *name;
    int lines_before;  // of 1,000 bytes and more; the roll size is 1 MiB
    bool missing_at_start;
  } cases[] = {{"first file", 100, true}, {"file after a roll", 1100, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir parent;
    const std::string dir = parent.path() + "/log";
    const std::string away = parent.path() + "/away";
    StderrCapture captured;
    if (!c.missing_at_start) std::filesystem::create_directory(dir);
    nanolog::initialize(nanolog::GuaranteedLogger(), dir, "/x", 1);
    // Moved away with its open file, which the log goes on writing.
    if (!c.missing_at_start) std::filesystem::rename(dir, away);
    std::vector<std::string> before;
    std::vector<std::string> after;
    for (int n = 0; n < c.lines_before; ++n) {
      before.push_back(Value("before", n) + std::string(1000, 'y'));
      LOG_INFO << before.back();
    }
    ASSERT_TRUE(captured.WaitFor(kReport));
    EXPECT_FALSE(std::filesystem::exists(dir));  // the log makes no directory
    if (c.missing_at_start) {
      std::filesystem::create_directory(dir);
    } else {
      std::filesystem::rename(away, dir);
    }
    LogLines("after", 100, after);
    FinishCurrentLog();

    LogContents contents = ReadLog(dir + "/x", kMiB);
    ExpectLossToldAndLaterLinesWritten(contents, before, after);
    EXPECT_EQ(contents.notices, contents.lost > 0 ? 1 : 0);
    EXPECT_THAT(captured.Text(), testing::ContainsRegex("^nanolog: cannot open [^\n]*/log/x."));
    EXPECT_EQ(captured.Text().find(kReport, 1), std::string::npos) << "reported more than once";
  }
}

}  // namespace
