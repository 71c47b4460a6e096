// Every physical/converted pair the export writes, under each accepted codec, read
// back by DuckDB, parquet-wasm and hyparquet: values, schema, row groups and codec.

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "read_back_util.h"

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;
using namespace parquet_test;

// Every physical/converted pair the export writes, required and optional.
const std::vector<ColumnSpec> kExportColumns = {
    {"c_int", Repetition::OPTIONAL, Type::INT32, ConvertedType::INT_32},
    {"c_tinyint", Repetition::REQUIRED, Type::INT32, ConvertedType::INT_8},
    {"c_smallint", Repetition::OPTIONAL, Type::INT32, ConvertedType::INT_16},
    {"c_date", Repetition::OPTIONAL, Type::INT32, ConvertedType::DATE},
    {"c_year", Repetition::REQUIRED, Type::INT32, ConvertedType::NONE},
    {"c_bool", Repetition::OPTIONAL, Type::BOOLEAN, ConvertedType::NONE},
    {"c_float", Repetition::OPTIONAL, Type::FLOAT, ConvertedType::NONE},
    {"c_double", Repetition::REQUIRED, Type::DOUBLE, ConvertedType::NONE},
    {"c_bigint", Repetition::OPTIONAL, Type::INT64, ConvertedType::INT_64},
    {"c_timestamp", Repetition::OPTIONAL, Type::INT64, ConvertedType::TIMESTAMP_MICROS},
    {"c_enum", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::ENUM},
    {"c_blob", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::NONE},
    {"c_text", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::UTF8},
};

// Three row groups; every optional column has nulls and at least one value in each.
std::vector<std::vector<Row>> ExportRows() {
  // The binary value is built with an explicit length because it holds a zero byte; built from the
  // literal alone, it would stop at that byte.
  const std::string large(100000, 'x');
  const std::string binary("\x00\xff\x80\x01", 4);
  // Row i goes to group i / 10, so rows 0–9, 10–19 and 20–29 fill three groups of ten. The
  // metadata checks below expect exactly three groups with "10" rows each.
  std::vector<std::vector<Row>> groups(3);
  for (int i = 0; i < 30; ++i) {
    // Rows 1, 5, 9, 13, 17, 21, 25 and 29 are null rows, so each group has some nulls and some
    // values. Only optional columns go through maybe; required columns always get their value,
    // even on a null row.
    bool null_row = i % 4 == 1;
    auto maybe = [&](Cell value) { return null_row ? Cell(Null{}) : value; };
    // One cell per entry of kExportColumns, in the same order. The int64 columns take their type's
    // extremes at rows 0 and 2, and c_tinyint alternates between -128 and 127. At row 3,
    // c_timestamp is 1700000000000000 + 3 - 1800000000000000 = -99999999999997, a negative value.
    Row row = {
        maybe(i == 0   ? std::numeric_limits<int32_t>::min()
              : i == 2 ? INT32_MAX
                       : int32_t{i * 7}),
        Cell(int32_t(i % 2 ? -128 : 127)),
        maybe(int32_t(-i)),
        maybe(int32_t(i == 3 ? -1 : 19000 + i)),
        Cell(int32_t(1990 + i)),
        maybe(i % 3 == 0),
        maybe(i == 2   ? std::numeric_limits<float>::quiet_NaN()
              : i == 3 ? std::numeric_limits<float>::infinity()
              : i == 4 ? -0.0f
                       : 0.1f * static_cast<float>(i)),
        Cell(i == 5   ? -std::numeric_limits<double>::infinity()
             : i == 6 ? std::numeric_limits<double>::quiet_NaN()
             : i == 7 ? DBL_MAX
                      : 0.1 * i),
        maybe(i == 0   ? std::numeric_limits<int64_t>::min()
              : i == 2 ? std::numeric_limits<int64_t>::max()
                       : int64_t{i} * 1000000007LL),
        maybe(int64_t{1700000000000000} + i - (i == 3 ? int64_t{1800000000000000} : 0)),
        maybe(std::string(i % 2 ? "small" : "large")),
        maybe(i == 3 ? binary : std::string(i % 5, 'b')),
        maybe(i == 0   ? std::string()
              : i == 3 ? std::string("héllo wörld ✓ 日本")
              : i == 5 ? large
                       : "text " + std::to_string(i)),
    };
    groups[i / 10].push_back(std::move(row));
  }
  return groups;
}

// Pairs an Arrow codec with the codec name that the readers report for the written file.
struct CodecCase {
  arrow::Compression::type codec;
  const char* name;  // as hyparquet and DuckDB name the file's codec
};

// Parameterised only so that each codec runs the same write-and-read-back checks.
class CodecReadBackTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecReadBackTest, EveryReaderSeesTheValuesSchemaRowGroupsAndCodec) {
  const CodecCase& param = GetParam();
  TempDir dir;
  std::string path = dir.File("export.parquet");
  auto groups = ExportRows();
  // Every case writes the same rows and columns, so only the codec differs between cases.
  WriteFile(path, kExportColumns, groups, WithCodec(param.codec));

  // The returned document has one member per reader, keyed by the reader's name, as the lookups
  // below rely on.
  rapidjson::Document doc = orvel_test::ReadParquet(path);
  // Built once from the same groups that were written, then compared with each reader's rows.
  rapidjson::Document expected = ExpectedRows(groups);
  for (const char* reader : kReaders) {
    // DuckDB does not read the Hadoop-framed LZ4 codec at all.
    if (param.codec == arrow::Compression::LZ4_HADOOP && std::string(reader) == "duckdb") {
      // For this codec, DuckDB's entry holds an error instead of rows, and the error text must
      // mention LZ4. Its row comparison is skipped.
      ASSERT_TRUE(doc[reader].HasMember("error"));
      EXPECT_NE(std::string(doc[reader]["error"].GetString()).find("LZ4"), std::string::npos);
      continue;
    }
    ExpectRows(doc, reader, expected);
  }

  // The hyparquet metadata holds row counts as strings, so they are compared with EXPECT_STREQ.
  const rapidjson::Value& md = doc["hyparquet"]["metadata"];
  EXPECT_EQ(md["version"].GetInt(), 2);
  EXPECT_STREQ(md["created_by"].GetString(), "parquet-cpp-arrow version 15.0.0");
  EXPECT_STREQ(md["num_rows"].GetString(), "30");
  ASSERT_EQ(md["row_groups"].Size(), 3u);
  // Every column chunk of every row group must carry the case's codec name.
  for (const auto& rg : md["row_groups"].GetArray()) {
    EXPECT_STREQ(rg["num_rows"].GetString(), "10");
    ASSERT_EQ(rg["columns"].Size(), kExportColumns.size());
    for (const auto& column : rg["columns"].GetArray()) {
      // The reported names differ from Arrow's enum for LZ4: Arrow's LZ4 is expected as "LZ4_RAW",
      // and LZ4_HADOOP as "LZ4".
      EXPECT_STREQ(column["codec"].GetString(), param.name);
    }
  }
  const rapidjson::Value& schema = md["schema"];
  // The schema is flat: a root element named "schema" comes first, then one element per column, so
  // column i sits at index i + 1.
  ASSERT_EQ(schema.Size(), kExportColumns.size() + 1);
  EXPECT_STREQ(schema[0]["name"].GetString(), "schema");
  EXPECT_EQ(schema[0]["num_children"].GetInt(), static_cast<int>(kExportColumns.size()));
  for (size_t i = 0; i < kExportColumns.size(); ++i) {
    const auto& element = schema[static_cast<rapidjson::SizeType>(i + 1)];
    const ColumnSpec& spec = kExportColumns[i];
    EXPECT_STREQ(element["name"].GetString(), spec.name.c_str());
    EXPECT_EQ(element["type"].GetString(), parquet::TypeToString(spec.type));
    EXPECT_STREQ(element["repetition_type"].GetString(),
                 spec.repetition == Repetition::OPTIONAL ? "OPTIONAL" : "REQUIRED");
    // A column with ConvertedType::NONE must have no converted_type member at all, not an empty
    // one.
    if (spec.converted == ConvertedType::NONE) {
      EXPECT_FALSE(element.HasMember("converted_type")) << spec.name;
    } else {
      EXPECT_EQ(element["converted_type"].GetString(),
                parquet::ConvertedTypeToString(spec.converted));
    }
  }
  // What the readers make of the annotations.
  const rapidjson::Value& fields = doc["parquet-wasm"]["fields"];
  // The indices point into kExportColumns: 0 is c_int, 1 is c_tinyint, 2 is c_smallint, 3 is
  // c_date, 9 is c_timestamp and 12 is c_text.
  EXPECT_STREQ(fields[0]["type"].GetString(), "Int32");
  EXPECT_STREQ(fields[1]["type"].GetString(), "Int8");
  EXPECT_STREQ(fields[2]["type"].GetString(), "Int16");
  EXPECT_STREQ(fields[3]["type"].GetString(), "Date32<DAY>");
  EXPECT_STREQ(fields[9]["type"].GetString(), "Timestamp<MICROSECOND, UTC>");
  EXPECT_STREQ(fields[12]["type"].GetString(), "Utf8");
  // Nullability follows repetition: c_int is OPTIONAL and c_tinyint is REQUIRED.
  EXPECT_TRUE(fields[0]["nullable"].GetBool());
  EXPECT_FALSE(fields[1]["nullable"].GetBool());
}

// Each case is named after its codec name, which keeps the test names unique and readable.
INSTANTIATE_TEST_SUITE_P(AllAcceptedCodecs, CodecReadBackTest,
                         ::testing::Values(CodecCase{arrow::Compression::UNCOMPRESSED,
                                                     "UNCOMPRESSED"},
                                           CodecCase{arrow::Compression::SNAPPY, "SNAPPY"},
                                           CodecCase{arrow::Compression::GZIP, "GZIP"},
                                           CodecCase{arrow::Compression::BROTLI, "BROTLI"},
                                           CodecCase{arrow::Compression::ZSTD, "ZSTD"},
                                           CodecCase{arrow::Compression::LZ4, "LZ4_RAW"},
                                           CodecCase{arrow::Compression::LZ4_HADOOP, "LZ4"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
