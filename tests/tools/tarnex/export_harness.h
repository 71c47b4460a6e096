#ifndef TESTS_TOOLS_TARNEX_EXPORT_HARNESS_H_
#define TESTS_TOOLS_TARNEX_EXPORT_HARNESS_H_

// End-to-end helpers for the export tests: tables on the test cluster, runs
// of the tarnex program, stand-in compute nodes with faults, and the files
// read back by the independent readers.

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "fixtures/cluster/cluster_fixture.h"
#include "support/temp_dir.h"

namespace tarnex_test {

struct Column {
  std::string name;
  std::string pg_type;     // the compute node's column type (holds the rows)
  std::string mysql_type;  // the storage node's column type (gives the type word)
  bool nullable = true;
};

// One table of the test cluster: rows and shard mapping in a compute-node
// database of its own (PostgreSQL), column definitions in the storage node's
// database db + "_$$_" + schema (MariaDB). Dropped again with the object.
class ClusterTable {
 public:
  ClusterTable(const std::vector<Column> &columns, const std::vector<std::string> &rows);

  // Runs statements on the table's compute-node database as superuser.
  void PgExec(const std::string &sql) const { db_.Exec(sql); }
  // The compute-node database that holds the table.
  const std::string &database() const { return db_.name(); }
  std::string db_table() const { return db_.name() + "_$$_" + schema_ + "." + table_; }
  const std::string &table() const { return table_; }
  std::string QualifiedName() const;

 private:
  orvel_test::ComputeDatabase db_;
  std::string schema_, table_;
};

struct RunResult {
  int status = -1;  // exit status, or -1 after a signal
  std::string out;
  std::string err;
};

// Runs the tarnex binary in `cwd` with the extra NAME=VALUE environment
// entries (which replace inherited ones).
RunResult RunTarnex(const std::vector<std::string> &args, const std::string &cwd,
                    const std::vector<std::string> &env = {});

// The connection options of the test cluster for db_table (cluster 1 unless
// another number is given).
std::vector<std::string> ClusterArgs(const std::string &db_table, int cluster_id = 0);

// The file as read back by the independent readers (DuckDB, parquet-wasm,
// hyparquet), which must agree on every value:
//   {"rows": N, "row_groups": [rows per group], "codecs": [...],
//    "columns": [{"name", "type", "repetition"}], "data": [[row]...]}
// with DATE as days, TIMESTAMP as microseconds, INT64 exact, texts as strings
// and NaN/Infinity bare. Fails the test when a reader cannot read the file.
// `only` names a subset of the readers (hyparquet always among them).
rapidjson::Document ReadParquet(const std::string &path, const std::vector<std::string> &only = {});

// Every value of the file as JSON text, one string per row, in the form
// NormalizeRow gives an expected row written as JSON.
std::vector<std::string> DataRows(const rapidjson::Document &file);
std::string NormalizeRow(const std::string &json);
std::string Serialize(const rapidjson::Value &value);

// A test that exports into a directory of its own: the final file x.parquet,
// the hidden one .x.parquet.
class ExportTest : public ::testing::Test {
 protected:
  // Exports the table of cluster 1 (or cluster_id) with the extra options.
  RunResult Export(const ClusterTable &table, const std::vector<std::string> &options,
                   int cluster_id = 0) const;
  std::string File() const { return dir_ + "/x.parquet"; }
  std::string HiddenFile() const { return dir_ + "/.x.parquet"; }

  // Status 0, the success line, the file under its final name only.
  void ExpectSuccess(const RunResult &run, const ClusterTable &table) const;
  // Status 255, nothing on standard output, no file under the final name.
  void ExpectFailure(const RunResult &run) const;

  const orvel_test::TempDir temp_dir_;
  const std::string dir_ = temp_dir_.path();
};

bool FileExists(const std::string &path);

}  // namespace tarnex_test

#endif  // TESTS_TOOLS_TARNEX_EXPORT_HARNESS_H_
