// A process that ends with its log still open: every line made before the
// end, and every line made during it by an atexit handler or a static
// destructor, also after the log was closed, is in the files, whole, in its
// thread's order and rolled as usual; the end neither crashes nor hangs
// although another thread is still logging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "log_files.h"

namespace {

using nanolog_test::TempDir;

constexpr uint64_t kRollBytes = 1024 * 1024;

struct HelperLog {
  std::vector<std::string> values;  // of every line, in the files' order
  size_t files = 0;
};

HelperLog RunHelper(const std::string &mode) {
  TempDir dir;
  std::string command = std::string(NANO_LOG_EXIT_HELPER) + " '" + dir.path() + "' " + mode;
  EXPECT_EQ(std::system(command.c_str()), 0);
  nanolog_test::LogContents contents = nanolog_test::ReadLog(dir.path() + "/exit", kRollBytes);
  EXPECT_EQ(contents.notices, 0);
  return {contents.values, nanolog_test::NumberedFiles(dir.path() + "/exit").size()};
}

TEST(NanoLogExitTest, LinesMadeBeforeExitAreWritten) {
  int worker_lines = 0;
  bool main_last = false;
  for (const std::string &values : RunHelper("threads").values) {
    if (values[0] == 'w') ++worker_lines;
    if (values == "main last") main_last = true;
  }
  EXPECT_EQ(worker_lines, 4 * 25000);
  EXPECT_TRUE(main_last);
}

TEST(NanoLogExitTest, LinesOfAtexitHandlersAndStaticDestructorsAreWritten) {
  HelperLog log = RunHelper("destructors");
  std::map<std::string, int> seen;  // lines of each kind, checked in order
  std::vector<std::string> kinds;   // in the order in which they come
  for (const std::string &values : log.values) {
    std::string kind = values.substr(0, values.find(' '));
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
    if (kind == "main") continue;
    std::string number = std::to_string(seen[kind]++);
    ASSERT_EQ(values.substr(0, values.find(' ', kind.size() + 1)), kind + " " + number)
        << "lost or out of order";
  }
  // The exit runs the atexit handler, the static made after the log, the
  // log's close and then the destructor of the global made before it.
  EXPECT_THAT(kinds, testing::ElementsAre("main", "atexit", "static", "global"));
  EXPECT_EQ(seen["atexit"], 200);
  EXPECT_EQ(seen["static"], 200);
  EXPECT_EQ(seen["global"], 200);
  // About 6 KB a line: the global's lines fill the third file and open a fourth.
  EXPECT_EQ(log.files, 4u);
}

}  // namespace
