// Failed exports against the test cluster: the exact message, status 255,
// and never a file under the final name.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "export_harness.h"

namespace tarnex_test {
namespace {

class ExportFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  void TearDown() override { RemoveTree(dir_); }

  RunResult Export(const ClusterTable &table, const std::vector<std::string> &options,
                   int cluster_id = 0) {
    std::vector<std::string> args = ClusterArgs(table.db_table(), cluster_id);
    args.insert(args.end(), {"--file_dir", dir_, "--parquet_name", "x.parquet"});
    args.insert(args.end(), options.begin(), options.end());
    return RunTarnex(args, dir_);
  }

  void ExpectFailure(const RunResult &run) {
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(FileExists(dir_ + "/x.parquet"));
  }

  static size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string dir_;
};

TEST_F(ExportFailureTest, EmptyTableLeavesACompleteFileWithoutRowsUnderTheHiddenName) {
  ClusterTable table({{"id", "integer", "int"}}, {});
  const RunResult run = Export(table, {});
  ExpectFailure(run);
  EXPECT_EQ(run.err, "get table record number zero, so return\n");
  const rapidjson::Document file = ReadParquet(dir_ + "/.x.parquet");
  ASSERT_TRUE(file.HasMember("rows"));
  EXPECT_EQ(file["rows"].GetInt(), 0);
}

TEST_F(ExportFailureTest, UnknownCodecWordLeavesAnEmptyHiddenFile) {
  ClusterTable table({{"id", "integer", "int"}}, {"(1)"});
  std::ofstream(dir_ + "/.x.parquet") << "an older file of the same name";
  const RunResult run = Export(table, {"--compression_type", "lzo"});
  ExpectFailure(run);
  EXPECT_EQ(run.err, "Input compression type: lzo is not supported, please check\n");
  std::ifstream hidden(dir_ + "/.x.parquet", std::ios::ate);
  EXPECT_EQ(hidden.tellg(), 0);
}

// A compute node that drops the connection at the first batch statement:
// the worker's five attempts fail, the batch fails, and so does the run.
TEST_F(ExportFailureTest, DroppedConnectionFailsAfterFiveAttempts) {
  ClusterTable table({{"id", "integer", "int"}}, {"(1)", "(2)", "(3)"});
  FaultyNode node({"--match", "limit", "--drop-on", "1"});
  const RunResult run = Export(table, {"--thread_num", "1"}, node.cluster_id());
  ExpectFailure(run);
  EXPECT_EQ(Count(run.err, "pg execute sql select \"id\" from \"s\".\"" + table.table() +
                               "\" limit 0, 3 failed, "),
            5u)
      << run.err;
}

TEST_F(ExportFailureTest, ShortBatchResultFailsTheRun) {
  ClusterTable table({{"id", "integer", "int"}}, {"(1)", "(2)", "(3)", "(4)", "(5)", "(6)", "(7)"});
  FaultyNode node({"--match", "limit", "--short-on", "1"});
  const RunResult run = Export(table, {"--thread_num", "1", "--batch_num", "7"}, node.cluster_id());
  ExpectFailure(run);
  EXPECT_EQ(run.err, "read record num: 6 is not match require num: 7\n");
}

TEST_F(ExportFailureTest, UnconvertibleValuesFailTheRun) {
  struct Case {
    Column column;
    std::string value;
    std::string message;
  };
  const Case cases[] = {
      {{"v", "text", "double"},
       "'abc'",
       "convert value failed, column: v, type: double, value: abc\n"},
      {{"v", "bigint", "int"},
       "3000000000",
       "convert value failed, column: v, type: int, value: 3000000000\n"},
      {{"v", "double precision", "double", false},
       "NULL",
       "convert value failed, column: v, type: double, value: NULL\n"},
      {{"v", "text", "timestamp"},
       "'yesterday noon'",
       "convert value failed, column: v, type: timestamp, value: yesterday noon\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    ClusterTable table({c.column}, {"(" + c.value + ")"});
    const RunResult run = Export(table, {"--thread_num", "1"});
    ExpectFailure(run);
    EXPECT_EQ(run.err, c.message);
  }
}

}  // namespace
}  // namespace tarnex_test
