// A process that ends with its log still open: every line made before the
// end is in the files, whole, and the end neither crashes nor hangs although
// another thread is still logging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log_files.h"

namespace {

using nanolog_test::LogLine;
using nanolog_test::TempDir;

TEST(NanoLogExitTest, LinesMadeBeforeExitAreWritten) {
  TempDir dir;
  std::string command = std::string(NANO_LOG_EXIT_HELPER) + " '" + dir.path() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  int worker_lines = 0;
  bool main_last = false;
  for (const std::string &file : nanolog_test::NumberedFiles(dir.path() + "/exit")) {
    for (const std::string &line : nanolog_test::SplitLines(nanolog_test::ReadFile(file))) {
      LogLine m;
      ASSERT_TRUE(nanolog_test::ParseLine(line, m)) << line;
      if (m.values[0] == 'w') ++worker_lines;
      if (m.values == "main last") main_last = true;
    }
  }
  EXPECT_EQ(worker_lines, 4 * 25000);
  EXPECT_TRUE(main_last);
}

}  // namespace
