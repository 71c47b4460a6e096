// Whole exports against the test cluster, every file read back by the
// independent readers and compared value by value with the source rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "export_harness.h"

namespace tarnex_test {
namespace {

// One column of the source table with its values, as inserted on the compute
// node, and as the file must hold them (JSON: DATE in days, TIMESTAMP in
// microseconds, "time" in seconds, null for a null value).
struct ColumnCase {
  Column column;
  std::vector<std::string> sql_values;
  std::vector<std::string> file_values;
};

// Three rows: ordinary values; SQL NULL everywhere it can be; extremes,
// empty texts, quotes, control and non-ASCII characters.
const std::vector<ColumnCase> &AllTypeWords() {
  static const std::vector<ColumnCase> cases = {
      {{"B", "integer", "int", false}, {"1", "2", "-2147483648"}, {"1", "2", "-2147483648"}},
      {{"a", "text", "varchar(64)"},
       {"'hello'", "NULL", "''"},
       {"\"hello\"", "\"NULL\"", "\"NULL\""}},
      {{"ab", "smallint", "tinyint"}, {"-128", "NULL", "127"}, {"-128", "0", "127"}},
      {{"c_smallint", "smallint", "smallint"},
       {"32767", "NULL", "-32768"},
       {"32767", "0", "-32768"}},
      {{"c_medium", "integer", "mediumint"},
       {"8388607", "NULL", "-8388608"},
       {"8388607", "0", "-8388608"}},
      {{"c_year", "integer", "year"}, {"2024", "NULL", "1901"}, {"2024", "0", "1901"}},
      // Unsigned integers at both ends of their range, never wrapped.
      {{"c_utinyint", "integer", "tinyint unsigned"}, {"0", "NULL", "255"}, {"0", "0", "255"}},
      {{"c_usmallint", "integer", "smallint unsigned"},
       {"0", "NULL", "65535"},
       {"0", "0", "65535"}},
      {{"c_umediumint", "integer", "mediumint unsigned"},
       {"0", "NULL", "16777215"},
       {"0", "0", "16777215"}},
      {{"c_uint", "bigint", "int unsigned zerofill"},
       {"0", "NULL", "4294967295"},
       {"0", "0", "4294967295"}},
      {{"c_ubigint", "numeric(20)", "bigint unsigned"},
       {"0", "NULL", "18446744073709551615"},
       {"0", "null", "18446744073709551615"}},
      // The storage node keeps 64 bytes of a name, the compute node 63.
      {{"c_long_name_" + std::string(52, 'n'), "integer", "int"}, {"7", "8", "9"}, {"7", "8", "9"}},
      {{"c_date", "date", "date"},
       {"'2024-02-29'", "NULL", "'0044-03-15 BC'"},
       {"19782", "null", "-735160"}},
      {{"c_time", "interval", "time"},
       {"'12:34:56.75'", "NULL", "'-838:59:59'"},
       {"45296", "null", "-3020399"}},
      {{"c_float", "real", "float"}, {"1.25", "NULL", "'Infinity'"}, {"1.25", "null", "Infinity"}},
      {{"c_double", "double precision", "double"},
       {"0.1", "NULL", "'NaN'"},
       {"0.1", "null", "NaN"}},
      {{"c_decimal", "numeric(12,3)", "decimal(12,3)"},
       {"12.345", "NULL", "-0.001"},
       {"12.345", "null", "-0.001"}},
      {{"c_bigint", "bigint", "bigint"},
       {"9007199254740993", "NULL", "-9223372036854775808"},
       {"9007199254740993", "null", "-9223372036854775808"}},
      {{"c_ts", "timestamp(6)", "timestamp"},
       {"'2024-03-10 12:34:56.789'", "NULL", "'1969-12-31 23:59:59.999999'"},
       {"1710074096789000", "null", "-1"}},
      {{"c_tstz", "timestamptz", "timestamp"},
       {"'2024-03-10 12:34:56.5+05:30'", "NULL", "'1970-01-01 00:00:00+00'"},
       {"1710054296500000", "null", "0"}},
      {{"c_enum", "text", "enum('x','y')"}, {"'x'", "NULL", "'y'"}, {"\"x\"", "\"NULL\"", "\"y\""}},
      {{"c_set", "text", "set('p','q')"},
       {"'p,q'", "NULL", "''"},
       {"\"p,q\"", "\"NULL\"", "\"NULL\""}},
      {{"c_blob", "text", "blob"},
       {"'bytes'", "NULL", "'it''s \"quoted\"; $x \\ back'"},
       {"\"bytes\"", "\"NULL\"", "\"it's \\\"quoted\\\"; $x \\\\ back\""}},
      {{"c_tinyblob", "text", "tinyblob"},
       {"'t'", "NULL", "'NULL'"},
       {"\"t\"", "\"NULL\"", "\"NULL\""}},
      {{"c_mediumblob", "text", "mediumblob"},
       {"'m'", "NULL", "' '"},
       {"\"m\"", "\"NULL\"", "\" \""}},
      {{"c_longblob", "text", "longblob"}, {"'l'", "NULL", "'l'"}, {"\"l\"", "\"NULL\"", "\"l\""}},
      {{"c_char", "text", "char(20)"},
       {"'c'", "NULL", "'h\u00e9llo \u2713 \u65e5\u672c'"},
       {"\"c\"", "\"NULL\"", "\"h\u00e9llo \u2713 \u65e5\u672c\""}},
      {{"c_tinytext", "text", "tinytext"},
       {"'tt'", "NULL", "E'line1\\nline2'"},
       {"\"tt\"", "\"NULL\"", "\"line1\\nline2\""}},
      {{"c_text", "text", "text"},
       {"'x'", "NULL", "E'tab\\there'"},
       {"\"x\"", "\"NULL\"", "\"tab\\there\""}},
      {{"c_mediumtext", "text", "mediumtext"},
       {"'mt'", "NULL", "'mt'"},
       {"\"mt\"", "\"NULL\"", "\"mt\""}},
      {{"c_longtext", "text", "longtext"},
       {"'lt'", "NULL", "'lt'"},
       {"\"lt\"", "\"NULL\"", "\"lt\""}},
  };
  return cases;
}

class ExportValuesTest : public ExportTest {
 protected:
  // Exports every type word, on a database that holds `database_settings`
  // ("name = value" each) for new sessions, and reads the file back value by
  // value.
  void ExpectEveryTypeWordReadsBack(const std::vector<std::string> &database_settings);
};

void ExportValuesTest::ExpectEveryTypeWordReadsBack(
    const std::vector<std::string> &database_settings) {
  std::vector<Column> columns;
  std::map<std::string, const ColumnCase *> by_name;  // byte order of the names
  for (const ColumnCase &c : AllTypeWords()) {
    columns.push_back(c.column);
    by_name[c.column.name] = &c;
  }
  std::vector<std::string> rows, expected;
  for (size_t r = 0; r < 3; ++r) {
    std::string row;
    for (const ColumnCase &c : AllTypeWords()) row += (row.empty() ? "(" : ", ") + c.sql_values[r];
    rows.push_back(row + ")");
    std::string file_row;
    for (const auto &entry : by_name) {
      file_row += (file_row.empty() ? "[" : ", ") + entry.second->file_values[r];
    }
    expected.push_back(NormalizeRow(file_row + "]"));
  }
  ClusterTable table(columns, rows);
  for (const std::string &setting : database_settings) {
    table.PgExec("alter database \"" + table.database() + "\" set " + setting);
  }

  const RunResult run = Export(table, {"--thread_num", "1", "--batch_num", "2"});
  ExpectSuccess(run, table);
  const rapidjson::Document file = ReadParquet(File());
  ASSERT_TRUE(file.HasMember("columns"));
  // Leaves in byte order of the names (upper case first, a prefix first);
  // only the NOT NULL column is REQUIRED.
  std::vector<std::string> names, repetitions;
  for (const auto &column : file["columns"].GetArray()) {
    names.push_back(column["name"].GetString());
    repetitions.push_back(column["repetition"].GetString());
  }
  std::vector<std::string> expected_names;
  for (const auto &entry : by_name) expected_names.push_back(entry.first);
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(repetitions[0], "REQUIRED");
  EXPECT_EQ(std::count(repetitions.begin(), repetitions.end(), "OPTIONAL"),
            static_cast<long>(names.size()) - 1);
  // One worker takes the batches in offset order, so the rows keep theirs.
  EXPECT_EQ(DataRows(file), expected);
}

TEST_F(ExportValuesTest, EveryTypeWordReadsBackValueByValue) { ExpectEveryTypeWordReadsBack({}); }

// Dates, timestamps and intervals arrive as text: a database that prints
// them in other styles, and in another time zone, gives the same file.
TEST_F(ExportValuesTest, EveryTypeWordReadsBackWhereTheNodePrintsOtherStyles) {
  ExpectEveryTypeWordReadsBack(
      {"datestyle = 'SQL, DMY'", "intervalstyle = 'iso_8601'", "timezone = 'Asia/Kolkata'"});
}

// A database that prints floating-point numbers rounded (extra_float_digits
// = 0, the default before version 12: 15 and 6 significant digits): the
// file still holds every double and real exactly, down to the last bit.
TEST_F(ExportValuesTest, FloatsReadBackExactlyWhereTheNodeRoundsThem) {
  // Doubles that need 17 significant digits, reals that need 9; then the
  // largest, smallest normal and smallest subnormal value of each, both signs.
  std::vector<double> doubles;
  std::vector<float> reals;
  char text[64];
  for (int n = 2; doubles.size() < 20 || reals.size() < 20; ++n) {
    const double d = std::sqrt(static_cast<double>(n));
    std::snprintf(text, sizeof text, "%.16g", d);
    if (doubles.size() < 20 && std::strtod(text, nullptr) != d) doubles.push_back(d);
    const float f = static_cast<float>(d);
    std::snprintf(text, sizeof text, "%.8g", static_cast<double>(f));
    if (reals.size() < 20 && std::strtof(text, nullptr) != f) reals.push_back(f);
  }
  for (double d : {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                   std::numeric_limits<double>::denorm_min()}) {
    doubles.insert(doubles.end(), {d, -d});
  }
  for (float f : {std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                  std::numeric_limits<float>::denorm_min()}) {
    reals.insert(reals.end(), {f, -f});
  }
  ASSERT_EQ(doubles.size(), reals.size());
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    std::string row = "(" + std::to_string(i);
    std::snprintf(text, sizeof text, "%.17g", doubles[i]);
    row += std::string(", '") + text + "'";
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(reals[i]));
    rows.push_back(row + ", '" + text + "')");
  }
  ClusterTable table({{"id", "integer", "int", false},
                      {"d", "double precision", "double", false},
                      {"r", "real", "float", false}},
                     rows);
  table.PgExec("alter database \"" + table.database() + "\" set extra_float_digits = 0");
  ASSERT_EQ(
      orvel_test::PgValue(table.database(), "select max(d)::text from " + table.QualifiedName()),
      "1.79769313486232e+308");

  ExpectSuccess(Export(table, {"--thread_num", "2", "--batch_num", "5"}), table);
  const rapidjson::Document file = ReadParquet(File());
  ASSERT_TRUE(file.HasMember("data"));
  ASSERT_EQ(file["rows"].GetUint(), rows.size());
  for (const rapidjson::Value &row : file["data"].GetArray()) {
    // Columns in byte order of their names: d, id, r.
    const std::size_t i = static_cast<std::size_t>(row[1].GetInt());
    ASSERT_LT(i, doubles.size());
    // Equal as numbers means equal in every bit: no value is zero or NaN.
    EXPECT_EQ(row[0].GetDouble(), doubles[i]) << "double of row " << i;
    EXPECT_EQ(row[2].GetDouble(), static_cast<double>(reals[i])) << "real of row " << i;
  }
}

// The smallest threshold (1 MiB) on a table whose running estimate passes it
// many times: several row groups, each of whole rows.
TEST_F(ExportValuesTest, SmallRowGroupSizeCutsManyRowGroups) {
  const int kRows = 20000;
  ClusterTable table({{"id", "integer", "int"}, {"v", "double precision", "double"}}, {});
  table.PgExec("insert into " + table.QualifiedName() +
               " select g, g / 4.0 from generate_series(1, " + std::to_string(kRows) + ") g");
  ExpectSuccess(Export(table, {"--row_group_size", "1", "--batch_num", "3000"}), table);
  const rapidjson::Document file = ReadParquet(File());
  ASSERT_TRUE(file.HasMember("row_groups"));
  EXPECT_GT(file["row_groups"].Size(), 2u);
  int64_t total = 0;
  for (const auto &group : file["row_groups"].GetArray()) total += group.GetInt64();
  EXPECT_EQ(total, kRows);
  std::vector<std::string> rows = DataRows(file);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  for (const auto &row : file["data"].GetArray()) {
    ASSERT_DOUBLE_EQ(row[1].GetDouble(), row[0].GetInt() / 4.0);
  }
}

// "hdfs" through the stand-in client: the file lands under the HDFS
// directory with its split name and the local hidden file is removed; any
// other storage word leaves the hidden file in the current directory.
TEST_F(ExportValuesTest, StorageTypesPlaceTheFile) {
  ClusterTable table({{"id", "integer", "int"}}, {"(7)"});
  const std::string hdfs = dir_ + "/hdfs";
  const std::string standin =
      std::string(std::getenv("ORVEL_SOURCE_DIR")) + "/tests/fixtures/hadoop-standin";
  std::vector<std::string> args = ClusterArgs(table.db_table());
  args.insert(args.end(), {"--storage_type", "hdfs", "--hdfs_conf", "hdfs://127.0.0.1:1?/d"});
  const RunResult run = RunTarnex(
      args, dir_, {"PATH=" + standin + ":" + std::getenv("PATH"), "HADOOP_STANDIN_ROOT=" + hdfs});
  ExpectSuccess(run, table);
  const std::string placed = hdfs + "/d/" + table.db_table() + ".parquet";
  EXPECT_EQ(DataRows(ReadParquet(placed)), std::vector<std::string>{NormalizeRow("[7]")});
  EXPECT_FALSE(FileExists(dir_ + "/." + table.db_table() + ".parquet"));

  args = ClusterArgs(table.db_table());
  args.insert(args.end(), {"--storage_type", "Local", "--file_dir", "unused-dir"});
  ExpectSuccess(RunTarnex(args, dir_), table);
  EXPECT_EQ(DataRows(ReadParquet(dir_ + "/." + table.db_table() + ".parquet")),
            std::vector<std::string>{NormalizeRow("[7]")});
}

}  // namespace
}  // namespace tarnex_test
