// A process that ends with its log still open: every line made before the
// end, and every line made during it by an atexit handler or a static
// destructor, is in the files, whole and in its thread's order; the end
// neither crashes nor hangs although another thread is still logging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "log_files.h"

namespace {

using nanolog_test::LogLine;
using nanolog_test::TempDir;

// The values of every line the helper wrote in `mode`.
std::vector<std::string> RunHelper(const std::string &mode) {
  TempDir dir;
  std::string command = std::string(NANO_LOG_EXIT_HELPER) + " '" + dir.path() + "' " + mode;
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> values;
  for (const std::string &file : nanolog_test::NumberedFiles(dir.path() + "/exit")) {
    for (const std::string &line : nanolog_test::SplitLines(nanolog_test::ReadFile(file))) {
      LogLine m;
      EXPECT_TRUE(nanolog_test::ParseLine(line, m)) << line;
      values.push_back(m.values);
    }
  }
  return values;
}

TEST(NanoLogExitTest, LinesMadeBeforeExitAreWritten) {
  int worker_lines = 0;
  bool main_last = false;
  for (const std::string &values : RunHelper("threads")) {
    if (values[0] == 'w') ++worker_lines;
    if (values == "main last") main_last = true;
  }
  EXPECT_EQ(worker_lines, 4 * 25000);
  EXPECT_TRUE(main_last);
}

TEST(NanoLogExitTest, LinesOfAtexitHandlersAndStaticDestructorsAreWritten) {
  std::map<std::string, int> seen;  // lines of each kind, checked in order
  for (const std::string &values : RunHelper("destructors")) {
    if (values == "main last") continue;
    std::string kind = values.substr(0, values.find(' '));
    ASSERT_EQ(values, kind + " " + std::to_string(seen[kind]++)) << "lost or out of order";
  }
  EXPECT_EQ(seen["static"], 200);
  EXPECT_EQ(seen["atexit"], 200);
}

}  // namespace
