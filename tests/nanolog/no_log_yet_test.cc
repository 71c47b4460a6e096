// Lines made before any log exists in the process are dropped; the first log
// opened afterwards holds only its own lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NanoLog.hpp"
#include "log_files.h"

namespace {

using nanolog_test::TempDir;

TEST(NanoLogBeforeInitializeTest, LinesAreDropped) {
  for (int i = 0; i < 100; ++i) LOG_CRIT << "dropped " << i;
  TempDir dir;
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/first", 1);
  LOG_INFO << "kept";
  nanolog_test::FinishCurrentLog();
  EXPECT_THAT(nanolog_test::SplitLines(nanolog_test::ReadFile(dir.path() + "/first.1.txt")),
              testing::ElementsAre(testing::EndsWith("] kept")));
}

}  // namespace
