// Files written through the Arrow-style API, read back by DuckDB, parquet-wasm and
// hyparquet: values, schema, row groups and codec must be what was written.

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "parquet_test_util.h"
#include "support/parquet_readers.h"

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;
using namespace parquet_test;

constexpr const char* kReaders[] = {"duckdb", "parquet-wasm", "hyparquet"};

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
  const std::string large(100000, 'x');
  const std::string binary("\x00\xff\x80\x01", 4);
  std::vector<std::vector<Row>> groups(3);
  for (int i = 0; i < 30; ++i) {
    bool null_row = i % 4 == 1;
    auto maybe = [&](Cell value) { return null_row ? Cell(Null{}) : value; };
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

std::shared_ptr<parquet::WriterProperties> WithCodec(arrow::Compression::type codec) {
  parquet::WriterProperties::Builder builder;
  builder.compression(codec);
  return builder.build();
}

void ExpectRows(const rapidjson::Document& doc, const char* reader,
                const rapidjson::Document& expected) {
  ASSERT_TRUE(doc.HasMember(reader)) << reader;
  const rapidjson::Value& result = doc[reader];
  ASSERT_FALSE(result.HasMember("error")) << reader << ": " << result["error"].GetString();
  EXPECT_TRUE(result["rows"] == expected)
      << reader << " read " << ToJson(result["rows"]) << "\nexpected " << ToJson(expected);
}

struct CodecCase {
  arrow::Compression::type codec;
  const char* name;  // as hyparquet and DuckDB name the file's codec
};

class CodecReadBackTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecReadBackTest, EveryReaderSeesTheValuesSchemaRowGroupsAndCodec) {
  const CodecCase& param = GetParam();
  TempDir dir;
  std::string path = dir.File("export.parquet");
  auto groups = ExportRows();
  WriteFile(path, kExportColumns, groups, WithCodec(param.codec));

  rapidjson::Document doc = orvel_test::ReadParquet(path);
  rapidjson::Document expected = ExpectedRows(groups);
  for (const char* reader : kReaders) {
    // DuckDB does not read the Hadoop-framed LZ4 codec at all.
    if (param.codec == arrow::Compression::LZ4_HADOOP && std::string(reader) == "duckdb") {
      ASSERT_TRUE(doc[reader].HasMember("error"));
      EXPECT_NE(std::string(doc[reader]["error"].GetString()).find("LZ4"), std::string::npos);
      continue;
    }
    ExpectRows(doc, reader, expected);
  }

  const rapidjson::Value& md = doc["hyparquet"]["metadata"];
  EXPECT_EQ(md["version"].GetInt(), 2);
  EXPECT_STREQ(md["created_by"].GetString(), "parquet-cpp-arrow version 15.0.0");
  EXPECT_STREQ(md["num_rows"].GetString(), "30");
  ASSERT_EQ(md["row_groups"].Size(), 3u);
  for (const auto& rg : md["row_groups"].GetArray()) {
    EXPECT_STREQ(rg["num_rows"].GetString(), "10");
    ASSERT_EQ(rg["columns"].Size(), kExportColumns.size());
    for (const auto& column : rg["columns"].GetArray()) {
      EXPECT_STREQ(column["codec"].GetString(), param.name);
    }
  }
  const rapidjson::Value& schema = md["schema"];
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
    if (spec.converted == ConvertedType::NONE) {
      EXPECT_FALSE(element.HasMember("converted_type")) << spec.name;
    } else {
      EXPECT_EQ(element["converted_type"].GetString(),
                parquet::ConvertedTypeToString(spec.converted));
    }
  }
  // What the readers make of the annotations.
  const rapidjson::Value& fields = doc["parquet-wasm"]["fields"];
  EXPECT_STREQ(fields[0]["type"].GetString(), "Int32");
  EXPECT_STREQ(fields[1]["type"].GetString(), "Int8");
  EXPECT_STREQ(fields[2]["type"].GetString(), "Int16");
  EXPECT_STREQ(fields[3]["type"].GetString(), "Date32<DAY>");
  EXPECT_STREQ(fields[9]["type"].GetString(), "Timestamp<MICROSECOND, UTC>");
  EXPECT_STREQ(fields[12]["type"].GetString(), "Utf8");
  EXPECT_TRUE(fields[0]["nullable"].GetBool());
  EXPECT_FALSE(fields[1]["nullable"].GetBool());
}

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

namespace {

const rapidjson::Value& ColumnMeta(const rapidjson::Document& doc, int row_group, int column) {
  return doc["hyparquet"]["metadata"]["row_groups"][row_group]["columns"][column];
}

int CountPages(const rapidjson::Value& column, const char* page_type, const char* encoding) {
  for (const auto& stat : column["encoding_stats"].GetArray()) {
    if (std::string(stat["page_type"].GetString()) == page_type &&
        std::string(stat["encoding"].GetString()) == encoding) {
      return stat["count"].GetInt();
    }
  }
  return 0;
}

std::vector<std::string> Encodings(const rapidjson::Value& column) {
  std::vector<std::string> out;
  for (const auto& e : column["encodings"].GetArray()) out.push_back(e.GetString());
  return out;
}

TEST(ReadBackTest, DictionaryFallsBackToPlainPastOneMebibyteAndLongColumnsSpanPages) {
  TempDir dir;
  std::string path = dir.File("fallback.parquet");
  const std::vector<ColumnSpec> columns = {
      {"distinct_text", Repetition::REQUIRED, Type::BYTE_ARRAY, ConvertedType::UTF8},
      {"distinct_bigint", Repetition::OPTIONAL, Type::INT64, ConvertedType::INT_64},
      {"few_values", Repetition::REQUIRED, Type::INT32, ConvertedType::INT_32},
  };
  std::vector<std::vector<Row>> groups(1);
  char text[32];
  for (int i = 0; i < 150000; ++i) {
    std::snprintf(text, sizeof(text), "row-%07d-abcdefghij", i);
    groups[0].push_back({Cell(std::string(text)),
                         i % 10 == 3 ? Cell(Null{}) : Cell(int64_t{i} * 7 - 500000),
                         Cell(int32_t(i % 50))});
  }
  WriteFile(path, columns, groups, WithCodec(arrow::Compression::SNAPPY));

  rapidjson::Document doc = orvel_test::ReadParquet(path);
  rapidjson::Document expected = ExpectedRows(groups);
  for (const char* reader : kReaders) ExpectRows(doc, reader, expected);

  const std::vector<std::string> kDictionaryEncodings = {"PLAIN", "RLE", "RLE_DICTIONARY"};
  for (int c = 0; c < 2; ++c) {
    const rapidjson::Value& fell_back = ColumnMeta(doc, 0, c);
    EXPECT_EQ(Encodings(fell_back), kDictionaryEncodings);
    EXPECT_EQ(CountPages(fell_back, "DICTIONARY_PAGE", "PLAIN"), 1);
    EXPECT_GE(CountPages(fell_back, "DATA_PAGE", "RLE_DICTIONARY"), 1);
    EXPECT_GE(CountPages(fell_back, "DATA_PAGE", "PLAIN"), 1) << "column " << c;
  }
  // About 3.9 MB of text after the fallback: cut into 1 MiB pages.
  EXPECT_GE(CountPages(ColumnMeta(doc, 0, 0), "DATA_PAGE", "PLAIN"), 3);
  const rapidjson::Value& kept = ColumnMeta(doc, 0, 2);
  EXPECT_EQ(Encodings(kept), kDictionaryEncodings);
  EXPECT_EQ(CountPages(kept, "DATA_PAGE", "PLAIN"), 0);
}

// Pages cut before the dictionary page is written are held back and must follow it.
TEST(ReadBackTest, DictionaryPagesHeldBackUntilCloseKeepTheirOrder) {
  TempDir dir;
  std::string path = dir.File("held.parquet");
  const std::vector<ColumnSpec> columns = {
      {"code", Repetition::OPTIONAL, Type::INT32, ConvertedType::INT_32},
      {"name", Repetition::REQUIRED, Type::BYTE_ARRAY, ConvertedType::UTF8},
  };
  std::vector<std::vector<Row>> groups(2);
  for (int i = 0; i < 6000; ++i) {
    groups[i / 3000].push_back({i % 7 == 0 ? Cell(Null{}) : Cell(int32_t(i % 50)),
                                Cell("name " + std::to_string(i % 20))});
  }
  parquet::WriterProperties::Builder builder;
  builder.compression(arrow::Compression::ZSTD)->data_pagesize(1024);
  WriteFile(path, columns, groups, builder.build());

  rapidjson::Document doc = orvel_test::ReadParquet(path);
  rapidjson::Document expected = ExpectedRows(groups);
  for (const char* reader : kReaders) ExpectRows(doc, reader, expected);
  for (int rg = 0; rg < 2; ++rg) {
    for (int c = 0; c < 2; ++c) {
      EXPECT_GT(CountPages(ColumnMeta(doc, rg, c), "DATA_PAGE", "RLE_DICTIONARY"), 1);
      EXPECT_EQ(CountPages(ColumnMeta(doc, rg, c), "DATA_PAGE", "PLAIN"), 0);
    }
  }
}

TEST(ReadBackTest, NullOnlyChunksAndEmptyRowGroupsReadBack) {
  TempDir dir;
  std::string path = dir.File("nulls.parquet");
  const std::vector<ColumnSpec> columns = {
      {"id", Repetition::REQUIRED, Type::INT64, ConvertedType::INT_64},
      {"maybe_text", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::UTF8},
      {"maybe_flag", Repetition::OPTIONAL, Type::BOOLEAN, ConvertedType::NONE},
  };
  std::vector<std::vector<Row>> groups = {
      {{Cell(int64_t{1}), Cell(std::string("a")), Cell(true)},
       {Cell(int64_t{2}), Cell(Null{}), Cell(Null{})}},
      {},
      {{Cell(int64_t{3}), Cell(Null{}), Cell(Null{})},
       {Cell(int64_t{4}), Cell(Null{}), Cell(Null{})}},
  };
  WriteFile(path, columns, groups, WithCodec(arrow::Compression::SNAPPY));

  rapidjson::Document doc = orvel_test::ReadParquet(path);
  rapidjson::Document expected = ExpectedRows(groups);
  for (const char* reader : kReaders) ExpectRows(doc, reader, expected);
  const rapidjson::Value& row_groups = doc["hyparquet"]["metadata"]["row_groups"];
  ASSERT_EQ(row_groups.Size(), 3u);
  EXPECT_STREQ(row_groups[1]["num_rows"].GetString(), "0");
}

TEST(ReadBackTest, WriterReleasedWithoutCloseStillWritesTheFooter) {
  TempDir dir;
  std::string path = dir.File("implicit.parquet");
  const std::vector<ColumnSpec> columns = {
      {"v", Repetition::REQUIRED, Type::DOUBLE, ConvertedType::NONE}};
  {
    std::shared_ptr<arrow::io::FileOutputStream> out;
    PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path));
    std::shared_ptr<parquet::ParquetFileWriter> writer = parquet::ParquetFileWriter::Open(
        out, MakeSchema(columns), WithCodec(arrow::Compression::GZIP));
    parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
    WriteCell(rg->column(0), Cell(2.5));
  }
  rapidjson::Document doc = orvel_test::ReadParquet(path);
  rapidjson::Document expected = ExpectedRows({{{Cell(2.5)}}});
  for (const char* reader : kReaders) ExpectRows(doc, reader, expected);
}

TEST(ReadBackTest, FileWithoutRowGroupsHasItsSchema) {
  TempDir dir;
  std::string path = dir.File("empty.parquet");
  const std::vector<ColumnSpec> columns = {
      {"a", Repetition::OPTIONAL, Type::INT32, ConvertedType::DATE},
      {"b", Repetition::REQUIRED, Type::BYTE_ARRAY, ConvertedType::ENUM}};
  WriteFile(path, columns, {});
  rapidjson::Document doc = orvel_test::ReadParquet(path);
  rapidjson::Document expected = ExpectedRows({});
  for (const char* reader : kReaders) ExpectRows(doc, reader, expected);
  EXPECT_EQ(doc["hyparquet"]["metadata"]["schema"].Size(), 3u);
  EXPECT_STREQ(doc["duckdb"]["columns"][1]["type"].GetString(), "VARCHAR");
}

}  // namespace

namespace {

TEST(ReadBackTest, ChunkStatisticsFollowSortOrderAndFloatRules) {
  TempDir dir;
  std::string path = dir.File("stats.parquet");
  const double inf = std::numeric_limits<double>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<ColumnSpec> columns = {
      {"only_inf", Repetition::REQUIRED, Type::DOUBLE},
      {"only_nan", Repetition::OPTIONAL, Type::FLOAT},
      {"text", Repetition::REQUIRED, Type::BYTE_ARRAY, ConvertedType::UTF8},
      {"blob", Repetition::REQUIRED, Type::BYTE_ARRAY},
      {"number", Repetition::OPTIONAL, Type::INT32, ConvertedType::INT_32},
  };
  std::vector<std::vector<Row>> groups = {{
      {Cell(inf), Cell(nan), Cell(std::string("z")), Cell(std::string("a")), Cell(int32_t{-5})},
      {Cell(inf), Cell(Null{}), Cell(std::string("é")), Cell(std::string(5000, 'b')), Cell(Null{})},
      {Cell(inf), Cell(nan), Cell(std::string("za")), Cell(std::string("a")), Cell(int32_t{7})},
  }};
  WriteFile(path, columns, groups);
  rapidjson::Document doc = orvel_test::ReadParquet(path, {"hyparquet"});
  ASSERT_FALSE(doc["hyparquet"].HasMember("error")) << doc["hyparquet"]["error"].GetString();

  const rapidjson::Value& only_inf = ColumnMeta(doc, 0, 0)["statistics"];
  EXPECT_EQ(only_inf["min_value"].GetDouble(), DBL_MAX);
  EXPECT_TRUE(only_inf["max_value"].IsNull());  // +inf, which JSON cannot show

  const rapidjson::Value& only_nan = ColumnMeta(doc, 0, 1)["statistics"];
  EXPECT_FALSE(only_nan.HasMember("min_value"));
  EXPECT_FALSE(only_nan.HasMember("max_value"));
  EXPECT_STREQ(only_nan["null_count"].GetString(), "1");

  // Unsigned byte order: "é" (0xC3...) sorts after "z"; no deprecated min/max.
  const rapidjson::Value& text = ColumnMeta(doc, 0, 2)["statistics"];
  EXPECT_STREQ(text["min_value"].GetString(), "z");
  EXPECT_STREQ(text["max_value"].GetString(), "é");
  EXPECT_FALSE(text.HasMember("min"));
  EXPECT_FALSE(text.HasMember("max"));

  // A max longer than 4096 bytes is left out; the min stays.
  const rapidjson::Value& blob = ColumnMeta(doc, 0, 3)["statistics"];
  EXPECT_TRUE(blob.HasMember("min_value"));
  EXPECT_FALSE(blob.HasMember("max_value"));

  const rapidjson::Value& number = ColumnMeta(doc, 0, 4)["statistics"];
  EXPECT_EQ(number["min"].GetInt(), -5);
  EXPECT_EQ(number["max_value"].GetInt(), 7);
  EXPECT_STREQ(number["null_count"].GetString(), "1");
}

}  // namespace
