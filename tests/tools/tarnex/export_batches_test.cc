// Exports over several workers, batch sizes and codecs against the test
// cluster, every file read back by the independent readers.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export_harness.h"

namespace tarnex_test {
namespace {

using ExportBatchesTest = ExportTest;

std::string PgLiteral(const std::string &text) {
  std::string literal = "'";
  for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

// The file's first column holds every id of 1..rows exactly once.
void ExpectEveryIdOnce(const rapidjson::Document &file, int rows) {
  ASSERT_TRUE(file.HasMember("data"));
  std::vector<int> seen(rows + 1, 0);
  int unknown = 0, repeated = 0;
  for (const rapidjson::Value &row : file["data"].GetArray()) {
    const int id = row[0].GetInt();
    if (id < 1 || id > rows) {
      ++unknown;
    } else if (seen[id]++ > 0) {
      ++repeated;
    }
  }
  EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 0), 0) << "ids missing";
  EXPECT_EQ(repeated, 0) << "ids repeated";
  EXPECT_EQ(unknown, 0) << "unknown ids";
  EXPECT_EQ(file["rows"].GetInt(), rows);
}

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

// A table past a quarter of the test server's buffers, of rows (id, pad), in
// a database whose plans are parallel wherever they can be.
void FillOrderSensitiveTable(const ClusterTable &table, int rows) {
  table.PgExec("insert into " + table.QualifiedName() +
               " select g, 'row ' || g || repeat('x', 100) from generate_series(1, " +
               std::to_string(rows) + ") g");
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
}

void ExpectOrderSensitiveRows(const rapidjson::Document &file, int rows) {
  ExpectEveryIdOnce(file, rows);
  const std::string pad(100, 'x');
  for (const rapidjson::Value &row : file["data"].GetArray()) {
    ASSERT_EQ(row[1].GetString(), "row " + std::to_string(row[0].GetInt()) + pad);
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
  FillOrderSensitiveTable(table, kRows);
  ExpectSuccess(Export(table, {"--thread_num", "5", "--batch_num", "500"}), table);
  ExpectOrderSensitiveRows(ReadParquet(File()), kRows);
}

// Compute nodes behind a pooler that drops the startup options: each session
// reads its settings back and sets those that do not hold, so the export
// stays exact.
TEST_F(ExportBatchesTest, RowOrderHoldsWhenAPoolerDropsTheStartupOptions) {
  const int kRows = 60000;
  ClusterTable table({{"id", "integer", "int", false}, {"pad", "text", "varchar(200)", false}}, {});
  FillOrderSensitiveTable(table, kRows);
  orvel_test::ComputeCluster cluster;
  std::vector<std::unique_ptr<orvel_test::Relay>> nodes;
  for (int i = 0; i < 3; ++i) {
    nodes.push_back(
        std::make_unique<orvel_test::Relay>(std::vector<std::string>{"--drop-startup", "options"}));
    cluster.AddNode(nodes.back()->port());
  }
  ExpectSuccess(Export(table, {"--thread_num", "5", "--batch_num", "500"}, cluster.id()), table);
  ExpectOrderSensitiveRows(ReadParquet(File()), kRows);
  for (const auto &node : nodes) {
    EXPECT_NE(node->Log().find("SET \"max_parallel_workers_per_gather\" = '0'"), std::string::npos)
        << node->Log();
  }
}

// A primary key that holds every selected column offers the planner an
// index-only scan besides the sequential one. Each batch is planned on its
// own, by the share of the table it asks for: at a random_page_cost where
// the whole index costs a little less than the whole heap (about 1 here, as
// on SSD-backed servers), the first batches read the heap and later ones the
// index, which lists the ids in another order (the rows lie in random heap
// order, and the heap kept the size of ten times as many rows).
TEST_F(ExportBatchesTest, EveryBatchReadsTheTableInOnePlan) {
  const int kRows = 100000, kBatch = 500;
  ClusterTable table({{"id", "integer", "int", false}, {"v", "integer", "int", false}}, {});
  const std::string name = table.QualifiedName();
  table.PgExec("alter table " + name + " add primary key (id) include (v); insert into " + name +
               " select g, g % 1000 from generate_series(1, " + std::to_string(10 * kRows) +
               ") g order by random(); delete from " + name + " where id > " +
               std::to_string(kRows));
  table.PgExec("vacuum analyze " + name);
  // The first scan node of a statement's plan, at random_page_cost `rpc`
  // (NULL: the session's own).
  table.PgExec(R"sql(
    create function public.scan_of(q text, rpc float8) returns text language plpgsql as $$
    declare line text;
    begin
      if rpc is not null then perform set_config('random_page_cost', rpc::text, true); end if;
      for line in execute 'explain ' || q loop
        if line like '%Scan%' then return substring(line from '[A-Z].*'); end if;
      end loop;
      return null;
    end $$)sql");
  const std::string select = "select id, v from " + name + " limit " + std::to_string(kBatch);
  const std::string first = PgLiteral(select + " offset 0");
  const std::string last = PgLiteral(select + " offset " + std::to_string(kRows - kBatch));
  const std::string rpc = orvel_test::PgValue(
      table.database(), "select r / 100.0 from generate_series(400, 1, -1) r where scan_of(" +
                            first + ", r / 100.0) like 'Seq Scan%' and scan_of(" + last +
                            ", r / 100.0) like 'Index Only Scan%' limit 1");
  ASSERT_NE(rpc, "") << "no random_page_cost gives two plans";
  table.PgExec("alter database \"" + table.database() + "\" set random_page_cost = " + rpc);
  // A new session of the database plans the two batches differently.
  const std::string plans =
      orvel_test::PgValue(table.database(), "select scan_of(" + first +
                                                ", null) || ' / ' || scan_of(" + last + ", null)");
  ASSERT_EQ(plans.rfind("Seq Scan on ", 0), 0u) << plans;
  ASSERT_NE(plans.find(" / Index Only Scan using "), std::string::npos) << plans;

  ExpectSuccess(Export(table, {"--thread_num", "2", "--batch_num", std::to_string(kBatch)}), table);
  const rapidjson::Document file = ReadParquet(File(), {"duckdb", "hyparquet"});
  ExpectEveryIdOnce(file, kRows);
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
