// Exports over several workers, batch sizes and codecs against the test
// cluster, every file read back by the independent readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "export_harness.h"

namespace tarnex_test {
namespace {

using ExportBatchesTest = ExportTest;

// Tables of n rows (id, text) exported with several worker and batch counts
// over the three compute nodes; the rows arrive whole and exactly once.
TEST_F(ExportBatchesTest, ThreadsAndBatchSizesExportEveryRowOnce) {
  const int kRows = 60;
  ClusterTable table({{"id", "integer", "int", false}, {"name", "text", "varchar(32)"}}, {});
  table.PgExec("insert into " + table.QualifiedName() +
               " select g, 'name ' || g from generate_series(1, " + std::to_string(kRows) + ") g");
  std::vector<std::string> expected;
  for (int i = 1; i <= kRows; ++i) {
    expected.push_back(
        NormalizeRow("[" + std::to_string(i) + ", \"name " + std::to_string(i) + "\"]"));
  }
  std::sort(expected.begin(), expected.end());
  for (const char *threads : {"1", "5"}) {
    for (const char *batch : {"1", "7", "1000"}) {
      SCOPED_TRACE(std::string("threads ") + threads + ", batch " + batch);
      ExpectSuccess(Export(table, {"--thread_num", threads, "--batch_num", batch}), table);
      const rapidjson::Document file = ReadParquet(File());
      std::vector<std::string> rows = DataRows(file);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, expected);
    }
  }
}

// A compute node at its defaults hands out a large table's rows in an order
// that differs between statements: a sequential scan joins one already
// running on the table (the test server's shared_buffers is small, so the
// table is "large"), and a parallel plan interleaves its workers' rows.
// LIMIT batches then repeat some rows and miss others.
TEST_F(ExportBatchesTest, RowOrderHoldsOnComputeNodesAtTheirDefaults) {
  const int kRows = 60000;
  ClusterTable table({{"id", "integer", "int", false}, {"pad", "text", "varchar(200)", false}}, {});
  table.PgExec("insert into " + table.QualifiedName() +
               " select g, 'row ' || g || repeat('x', 100) from generate_series(1, " +
               std::to_string(kRows) + ") g");
  table.PgExec("alter database \"" + table.database() +
               "\" set parallel_setup_cost = 0; alter database \"" + table.database() +
               "\" set parallel_tuple_cost = 0; alter database \"" + table.database() +
               "\" set min_parallel_table_scan_size = 0; alter database \"" + table.database() +
               "\" set max_parallel_workers_per_gather = 4");
  ASSERT_GT(std::stoll(orvel_test::PgValue(
                table.database(), "select pg_table_size('" + table.QualifiedName() + "') * 4 - " +
                                      "pg_size_bytes(current_setting('shared_buffers'))")),
            0)
      << "the table must be large enough for synchronized scans";

  ExpectSuccess(Export(table, {"--thread_num", "5", "--batch_num", "500"}), table);
  const rapidjson::Document file = ReadParquet(File());
  ASSERT_EQ(file["rows"].GetInt(), kRows);
  std::vector<bool> seen(kRows + 1, false);
  const std::string pad(100, 'x');
  for (const rapidjson::Value &row : file["data"].GetArray()) {
    const int id = row[0].GetInt();
    ASSERT_TRUE(id >= 1 && id <= kRows && !seen[id]) << "id " << id << " repeated or unknown";
    seen[id] = true;
    ASSERT_EQ(row[1].GetString(), "row " + std::to_string(id) + pad);
  }
}

TEST_F(ExportBatchesTest, EveryCodecWordGivesItsCodec) {
  ClusterTable table({{"id", "bigint", "bigint"}, {"v", "text", "text"}},
                     {"(1, 'one')", "(2, NULL)", "(3, 'three')"});
  const std::vector<std::string> expected = {
      NormalizeRow("[1, \"one\"]"), NormalizeRow("[2, \"NULL\"]"), NormalizeRow("[3, \"three\"]")};
  const std::map<std::string, std::string> codecs = {
      {"uncompressed", "UNCOMPRESSED"},
      {"snappy", "SNAPPY"},
      {"gzip", "GZIP"},
      {"brotli", "BROTLI"},
      {"zstd", "ZSTD"},
      {"lz4", "LZ4_RAW"},
      {"lz4_hadoop", "LZ4"},
  };
  for (const auto &[word, codec] : codecs) {
    SCOPED_TRACE(word);
    ExpectSuccess(Export(table, {"--compression_type", word, "--thread_num", "1"}), table);
    // DuckDB reads no Hadoop-framed LZ4.
    const rapidjson::Document file = word == "lz4_hadoop"
                                         ? ReadParquet(File(), {"parquet-wasm", "hyparquet"})
                                         : ReadParquet(File());
    EXPECT_EQ(DataRows(file), expected);
    ASSERT_TRUE(file.HasMember("codecs"));
    ASSERT_EQ(file["codecs"].Size(), 1u);
    EXPECT_EQ(file["codecs"][0].GetString(), codec);
  }
}

}  // namespace
}  // namespace tarnex_test
