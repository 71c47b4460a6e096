// Failed exports against the test cluster: the exact message, status 255,
// and never a file under the final name.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "export_harness.h"

namespace tarnex_test {
namespace {

using ExportFailureTest = ExportTest;

// Counts matches of `part` in `text`, overlaps included, because each search restarts one
// character after the previous match. For example, Count("aaaa", "aa") finds matches at 0, 1 and
// 2, so it returns 3.
size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A table with no rows makes the run fail. The hidden file is still read back by the readers as a
// parquet file that reports zero rows. ExpectFailure has already checked that nothing appeared
// under the final name.
TEST_F(ExportFailureTest, EmptyTableLeavesACompleteFileWithoutRowsUnderTheHiddenName) {
  ClusterTable table({{"id", "integer", "int"}}, {});
  const RunResult run = Export(table, {});
  ExpectFailure(run);
  EXPECT_EQ(run.err, "get table record number zero, so return\n");
  const rapidjson::Document file = ReadParquet(HiddenFile());
  ASSERT_TRUE(file.HasMember("rows"));
  EXPECT_EQ(file["rows"].GetInt(), 0);
}

TEST_F(ExportFailureTest, UnknownCodecWordLeavesAnEmptyHiddenFile) {
  ClusterTable table({{"id", "integer", "int"}}, {"(1)"});
  // Non-empty content is put under the hidden name first. A size of zero afterwards then shows
  // that the run truncated that file before it rejected the codec word.
  std::ofstream(HiddenFile()) << "an older file of the same name";
  const RunResult run = Export(table, {"--compression_type", "lzo"});
  ExpectFailure(run);
  EXPECT_EQ(run.err, "Input compression type: lzo is not supported, please check\n");
  // Opening with std::ios::ate places the read position at the end, so tellg gives the file size.
  std::ifstream hidden(HiddenFile(), std::ios::ate);
  EXPECT_EQ(hidden.tellg(), 0);
}

// A compute node that drops the connection at the first batch statement:
// the worker's five attempts fail, the batch fails, and so does the run.
TEST_F(ExportFailureTest, DroppedConnectionFailsAfterFiveAttempts) {
  ClusterTable table({{"id", "integer", "int"}}, {"(1)", "(2)", "(3)"});
  orvel_test::Relay node({"--match", "limit", "--drop-on", "1"});
  orvel_test::ComputeCluster cluster;
  // The only node of this cluster is the relay, so every batch statement of the run passes through
  // it.
  cluster.AddNode(node.port());
  // One worker issues one batch for all three rows. That is the statement whose failures are
  // counted below.
  const RunResult run = Export(table, {"--thread_num", "1"}, cluster.id());
  ExpectFailure(run);
  // "limit 0, 3" is offset 0 with three rows, the single batch of the table. Each of the five
  // attempts prints this line once. The full stderr is shown on mismatch.
  EXPECT_EQ(Count(run.err, "pg execute sql select \"id\" from \"s\".\"" + table.table() +
                               "\" limit 0, 3 failed, "),
            5u)
      << run.err;
}

TEST_F(ExportFailureTest, ShortBatchResultFailsTheRun) {
  ClusterTable table({{"id", "integer", "int"}}, {"(1)", "(2)", "(3)", "(4)", "(5)", "(6)", "(7)"});
  orvel_test::Relay node({"--match", "limit", "--short-on", "1"});
  orvel_test::ComputeCluster cluster;
  cluster.AddNode(node.port());
  // With seven rows and batch_num 7 there is one batch that asks for every row. The message shows
  // that six came back.
  const RunResult run = Export(table, {"--thread_num", "1", "--batch_num", "7"}, cluster.id());
  ExpectFailure(run);
  EXPECT_EQ(run.err, "read record num: 6 is not match require num: 7\n");
}

TEST_F(ExportFailureTest, UnconvertibleValuesFailTheRun) {
  struct Case {
    Column column;
    std::string value;
    std::string message;
  };
  // Each case pairs a storage type word with a value that cannot take it. These are text for a
  // double, 3000000000 above the int range, NULL in a NOT NULL column, 200 above tinyint's 127,
  // and -1 for unsigned words. In the unsigned cases the message names the type without
  // "unsigned".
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
      {{"v", "integer", "tinyint"},
       "200",
       "convert value failed, column: v, type: tinyint, value: 200\n"},
      {{"v", "integer", "smallint unsigned"},
       "-1",
       "convert value failed, column: v, type: smallint, value: -1\n"},
      {{"v", "bigint", "bigint unsigned"},
       "-1",
       "convert value failed, column: v, type: bigint, value: -1\n"},
      {{"v", "text", "timestamp"},
       "'yesterday noon'",
       "convert value failed, column: v, type: timestamp, value: yesterday noon\n"},
  };
  for (const Case &c : cases) {
    // Tags any failure inside the loop with the case's expected message, so the failing case can
    // be told apart.
    SCOPED_TRACE(c.message);
    // Every case gets a table of its own under a unique name.
    ClusterTable table({c.column}, {"(" + c.value + ")"});
    const RunResult run = Export(table, {"--thread_num", "1"});
    ExpectFailure(run);
    EXPECT_EQ(run.err, c.message);
  }
}

TEST_F(ExportFailureTest, UnopenableOutputFileFailsBeforeAnythingElse) {
  ClusterTable table({{"id", "integer", "int"}}, {"(1)"});
  std::vector<std::string> args = ClusterArgs(table.db_table());
  const std::string missing = dir_ + "/missing";
  // `missing` is a directory that does not exist. The run therefore cannot open the hidden file
  // inside it.
  args.insert(args.end(), {"--file_dir", missing, "--parquet_name", "x.parquet"});
  const RunResult run = RunTarnex(args, dir_);
  EXPECT_EQ(run.status, 255);
  const std::string prefix = "open parquet file " + missing + "/.x.parquet failed, ";
  // Only the prefix is compared. The text after "failed, " is not checked.
  EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
  // The run does not create the missing directory.
  EXPECT_FALSE(FileExists(missing));
}

}  // namespace
}  // namespace tarnex_test
