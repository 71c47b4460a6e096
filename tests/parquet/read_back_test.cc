// Files written through the Arrow-style API, read back by DuckDB, parquet-wasm and
// hyparquet: dictionary fallback, page cuts, nulls, implicit close, statistics.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <limits>

#include "read_back_util.h"

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;
using namespace parquet_test;

// Indexes the reader output without checking that keys exist, taking the column chunk's metadata
// from hyparquet's part.
const rapidjson::Value& ColumnMeta(const rapidjson::Document& doc, int row_group, int column) {
  return doc["hyparquet"]["metadata"]["row_groups"][row_group]["columns"][column];
}

// Returns the count of the first encoding_stats entry that matches both page type and encoding, or
// 0 when none does, so an absent combination reads as zero pages.
int CountPages(const rapidjson::Value& column, const char* page_type, const char* encoding) {
  for (const auto& stat : column["encoding_stats"].GetArray()) {
    if (std::string(stat["page_type"].GetString()) == page_type &&
        std::string(stat["encoding"].GetString()) == encoding) {
      return stat["count"].GetInt();
    }
  }
  return 0;
}

// Keeps the order in which the metadata lists the encodings, so the vector comparisons below
// depend on that order.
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
    // Each text is 22 bytes, for example row-0000042-abcdefghij. With a 4-byte length prefix that
    // makes 26 bytes per value, or about 3.9 MB for all 150000 distinct values.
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
  // Columns 0 and 1 hold distinct values and must fall back; column 2 is checked separately below.
  for (int c = 0; c < 2; ++c) {
    const rapidjson::Value& fell_back = ColumnMeta(doc, 0, c);
    EXPECT_EQ(Encodings(fell_back), kDictionaryEncodings);
    // One dictionary page, data pages encoded against it until the fallback, and then PLAIN pages.
    EXPECT_EQ(CountPages(fell_back, "DICTIONARY_PAGE", "PLAIN"), 1);
    EXPECT_GE(CountPages(fell_back, "DATA_PAGE", "RLE_DICTIONARY"), 1);
    EXPECT_GE(CountPages(fell_back, "DATA_PAGE", "PLAIN"), 1) << "column " << c;
  }
  // About 3.9 MB of text after the fallback: cut into 1 MiB pages.
  EXPECT_GE(CountPages(ColumnMeta(doc, 0, 0), "DATA_PAGE", "PLAIN"), 3);
  const rapidjson::Value& kept = ColumnMeta(doc, 0, 2);
  EXPECT_EQ(Encodings(kept), kDictionaryEncodings);
  // No PLAIN data page shows that this column never fell back.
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
  // i / 3000 puts rows 0 to 2999 in group 0 and rows 3000 to 5999 in group 1.
  std::vector<std::vector<Row>> groups(2);
  for (int i = 0; i < 6000; ++i) {
    // code is null when i % 7 == 0 and otherwise one of 50 values; name takes 20 distinct values,
    // so neither dictionary grows large.
    groups[i / 3000].push_back({i % 7 == 0 ? Cell(Null{}) : Cell(int32_t(i % 50)),
                                Cell("name " + std::to_string(i % 20))});
  }
  parquet::WriterProperties::Builder builder;
  // A 1024-byte page size cuts several data pages in each chunk before the dictionary page is
  // written at close.
  builder.compression(arrow::Compression::ZSTD)->data_pagesize(1024);
  WriteFile(path, columns, groups, builder.build());

  rapidjson::Document doc = orvel_test::ReadParquet(path);
  rapidjson::Document expected = ExpectedRows(groups);
  for (const char* reader : kReaders) ExpectRows(doc, reader, expected);
  for (int rg = 0; rg < 2; ++rg) {
    for (int c = 0; c < 2; ++c) {
      // More than one dictionary-encoded data page shows that the held-back pages were written; no
      // PLAIN page shows that nothing fell back.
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
  // The middle row group is empty, and in the last group both optional columns hold only nulls.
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
  // num_rows is compared as a string because the reader output gives it as a string.
  EXPECT_STREQ(row_groups[1]["num_rows"].GetString(), "0");
}

// The ordinal is a 16-bit field: a row group past 32767 has none instead of a
// wrapped, negative one. (parquet-wasm refuses files with that many row groups.)
TEST(ReadBackTest, RowGroupOrdinalsNeverWrap) {
  TempDir dir;
  std::string path = dir.File("many_groups.parquet");
  const std::vector<ColumnSpec> columns = {{"v", Repetition::REQUIRED, Type::INT32}};
  std::vector<std::vector<Row>> groups;
  // 32770 groups of one row each, so the groups at indices 32768 and 32769 are the two past 32767.
  for (int32_t g = 0; g < 32770; ++g) groups.push_back({{Cell(g)}});
  WriteFile(path, columns, groups);

  rapidjson::Document doc = orvel_test::ReadParquet(path, {"hyparquet"});
  ExpectRows(doc, "hyparquet", ExpectedRows(groups));
  const rapidjson::Value& row_groups = doc["hyparquet"]["metadata"]["row_groups"];
  ASSERT_EQ(row_groups.Size(), 32770u);
  EXPECT_EQ(row_groups[0]["ordinal"].GetInt(), 0);
  EXPECT_EQ(row_groups[32767]["ordinal"].GetInt(), 32767);
  EXPECT_FALSE(row_groups[32768].HasMember("ordinal"));
  EXPECT_FALSE(row_groups[32769].HasMember("ordinal"));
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
  // An empty list writes no row group, leaving only the schema in the footer.
  WriteFile(path, columns, {});
  rapidjson::Document doc = orvel_test::ReadParquet(path);
  rapidjson::Document expected = ExpectedRows({});
  for (const char* reader : kReaders) ExpectRows(doc, reader, expected);
  // Three schema elements: the root group plus columns a and b.
  EXPECT_EQ(doc["hyparquet"]["metadata"]["schema"].Size(), 3u);
  // The duckdb reader reports ENUM on BYTE_ARRAY as VARCHAR.
  EXPECT_STREQ(doc["duckdb"]["columns"][1]["type"].GetString(), "VARCHAR");
}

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
  // Column only_inf holds +inf in all three rows; only_nan holds NaN or null; text compares "z",
  // "é" and "za"; blob has one 5000-byte value; number holds -5, null and 7.
  std::vector<std::vector<Row>> groups = {{
      {Cell(inf), Cell(nan), Cell(std::string("z")), Cell(std::string("a")), Cell(int32_t{-5})},
      {Cell(inf), Cell(Null{}), Cell(std::string("é")), Cell(std::string(5000, 'b')), Cell(Null{})},
      {Cell(inf), Cell(nan), Cell(std::string("za")), Cell(std::string("a")), Cell(int32_t{7})},
  }};
  WriteFile(path, columns, groups);
  rapidjson::Document doc = orvel_test::ReadParquet(path, {"hyparquet"});
  ASSERT_FALSE(doc["hyparquet"].HasMember("error")) << doc["hyparquet"]["error"].GetString();

  const rapidjson::Value& only_inf = ColumnMeta(doc, 0, 0)["statistics"];
  // The test expects the min of a column whose values are all +inf to read back as DBL_MAX.
  EXPECT_EQ(only_inf["min_value"].GetDouble(), DBL_MAX);
  EXPECT_TRUE(only_inf["max_value"].IsNull());  // +inf, which JSON cannot show

  const rapidjson::Value& only_nan = ColumnMeta(doc, 0, 1)["statistics"];
  // Every present value is NaN, so no bounds are written, yet the null in row 2 still counts.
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
  // 'b' sorts after 'a', so the 5000-byte value is the max, while the min "a" is one byte.
  EXPECT_TRUE(blob.HasMember("min_value"));
  EXPECT_FALSE(blob.HasMember("max_value"));

  const rapidjson::Value& number = ColumnMeta(doc, 0, 4)["statistics"];
  // The deprecated min is present on this signed INT_32 column, unlike on the text column.
  EXPECT_EQ(number["min"].GetInt(), -5);
  EXPECT_EQ(number["max_value"].GetInt(), 7);
  EXPECT_STREQ(number["null_count"].GetString(), "1");
}

}  // namespace
