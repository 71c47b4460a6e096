// Statistics as readers see them: in the footer, in the data page headers, and in
// the row groups a filtering query skips.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "read_back_util.h"

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;
using namespace parquet_test;

// Big-endian two's-complement bytes of an unscaled DECIMAL value.
std::string Unscaled(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Bytes(const rapidjson::Value& value) {
  return std::string(value.GetString(), value.GetStringLength());
}

// Writes one DECIMAL(20, 2) column on BYTE_ARRAY, one WriteBatch call per value.
void WriteDecimals(const std::string& path, const std::vector<std::string>& values,
                   int64_t data_page_size) {
  parquet::schema::NodeVector fields = {parquet::schema::PrimitiveNode::Make(
      "amount", Repetition::REQUIRED, Type::BYTE_ARRAY, ConvertedType::DECIMAL, -1, 20, 2)};
  auto schema = std::static_pointer_cast<parquet::schema::GroupNode>(
      parquet::schema::GroupNode::Make("schema", Repetition::REQUIRED, fields));
  parquet::WriterProperties::Builder builder;
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path));
  auto writer =
      parquet::ParquetFileWriter::Open(out, schema, builder.data_pagesize(data_page_size)->build());
  auto* column =
      static_cast<parquet::ByteArrayWriter*>(writer->AppendBufferedRowGroup()->column(0));
  for (const std::string& value : values) {
    parquet::ByteArray bytes(value);
    column->WriteBatch(1, nullptr, nullptr, &bytes);
  }
  writer->Close();
  PARQUET_THROW_NOT_OK(out->Close());
}

// A byte-array DECIMAL orders as a signed number of its length, the shorter of two
// sign-extended: an unsigned byte order would call 0.01 the minimum and -154.47 the
// maximum, and a reader trusting that would skip the negative rows. hyparquet shows
// byte-array statistics as UTF-8 text, so every value here is valid UTF-8.
TEST(StatisticsTest, ByteArrayDecimalsCompareAsSignedNumbers) {
  struct Case {
    const char* name;
    std::vector<std::string> values;
    std::string min, max;
  };
  const std::string minus_154_47 = Unscaled({0xc3, 0xa9});
  const std::string minus_82_57 = Unscaled({0xdf, 0xbf});
  const std::string minus_19326_28 = Unscaled({0xe2, 0x82, 0xac});
  const std::vector<Case> cases = {
      {"opposite signs", {Unscaled({0x01}), minus_154_47}, minus_154_47, Unscaled({0x01})},
      {"longer positive is larger",
       {Unscaled({0x7f}), Unscaled({0x01, 0x00}), Unscaled({0x05})},
       Unscaled({0x05}),
       Unscaled({0x01, 0x00})},
      {"longer negative is smaller",
       {minus_154_47, minus_19326_28, minus_82_57},
       minus_19326_28,
       minus_82_57},
      {"sign extension makes equal lengths",
       {Unscaled({0x00, 0x00, 0x02}), Unscaled({0x01}), Unscaled({0x00, 0x7f})},
       Unscaled({0x01}),
       Unscaled({0x00, 0x7f})},
  };
  TempDir dir;
  // One page for all values, and a page per value so that the chunk's min and max come
  // from merging page statistics.
  for (int64_t page_size : {int64_t{1} << 20, int64_t{1}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", page size " + std::to_string(page_size));
      std::string path = dir.File("decimal.parquet");
      WriteDecimals(path, c.values, page_size);
      rapidjson::Document doc = orvel_test::ReadParquet(path, {"hyparquet"});
      ASSERT_FALSE(doc["hyparquet"].HasMember("error")) << doc["hyparquet"]["error"].GetString();
      const rapidjson::Value& stats =
          doc["hyparquet"]["metadata"]["row_groups"][0]["columns"][0]["statistics"];
      EXPECT_EQ(Bytes(stats["min_value"]), c.min);
      EXPECT_EQ(Bytes(stats["max_value"]), c.max);
      // A signed order also fills the deprecated fields.
      EXPECT_EQ(Bytes(stats["min"]), c.min);
      EXPECT_EQ(Bytes(stats["max"]), c.max);
    }
  }
}

// Writes a data page per entry of `pages` into `column`: a page's values go in one
// WriteBatch call, which a data page size of one byte cuts after (a page of nulls
// only would not be cut). An empty optional is a null.
template <typename Writer, typename T>
void WritePages(parquet::ColumnWriter* column,
                const std::vector<std::vector<std::optional<T>>>& pages) {
  for (const auto& page : pages) {
    std::vector<int16_t> def_levels;
    std::vector<T> values;
    for (const std::optional<T>& value : page) {
      def_levels.push_back(value.has_value());
      if (value) values.push_back(*value);
    }
    static_cast<Writer*>(column)->WriteBatch(static_cast<int64_t>(page.size()), def_levels.data(),
                                             nullptr, values.data());
  }
}

const rapidjson::Value& Chunk(const rapidjson::Document& doc, int column) {
  return doc["hyparquet"]["metadata"]["row_groups"][0]["columns"][column];
}

// A present value of length 0 is the empty string whatever its pointer: left out of
// the statistics, it would not be the minimum, and a reader trusting them would
// skip its row.
TEST(StatisticsTest, EmptyByteArraysCountWhateverTheirPointer) {
  static const uint8_t kSomewhere = 'x';
  const std::pair<const char*, parquet::ByteArray> forms[] = {
      {"no pointer", parquet::ByteArray()},
      {"a pointer and length 0", parquet::ByteArray(0, &kSomewhere)},
  };
  TempDir dir;
  for (bool dictionary : {true, false}) {
    for (const auto& [form, empty] : forms) {
      SCOPED_TRACE(std::string(form) + (dictionary ? ", dictionary" : ", plain"));
      std::string path = dir.File("empty.parquet");
      parquet::WriterProperties::Builder builder;
      builder.data_pagesize(1);
      if (!dictionary) builder.disable_dictionary();
      auto writer =
          OpenWriter(path, {{"s", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::UTF8}},
                     builder.build());
      const parquet::ByteArray b(std::string_view("b")), c(std::string_view("c"));
      WritePages<parquet::ByteArrayWriter, parquet::ByteArray>(
          writer->AppendBufferedRowGroup()->column(0), {{b, empty, std::nullopt}, {c, empty}});
      writer->Close();
      writer.reset();

      rapidjson::Document doc = orvel_test::ReadParquet(path, {}, {"s < 'a'", "s = ''"});
      rapidjson::Document expected = ExpectedRows({{{Cell(std::string("b"))},
                                                    {Cell(std::string())},
                                                    {Cell(Null{})},
                                                    {Cell(std::string("c"))},
                                                    {Cell(std::string())}}});
      for (const char* reader : kReaders) ExpectRows(doc, reader, expected);
      EXPECT_EQ(doc["duckdb"]["where"][0].GetInt(), 2);
      EXPECT_EQ(doc["duckdb"]["where"][1].GetInt(), 2);

      const rapidjson::Value& chunk = Chunk(doc, 0);
      EXPECT_STREQ(chunk["statistics"]["min_value"].GetString(), "");
      EXPECT_STREQ(chunk["statistics"]["max_value"].GetString(), "c");
      const rapidjson::Value& pages = chunk["page_statistics"];
      ASSERT_EQ(pages.Size(), 2u);
      EXPECT_STREQ(pages[0]["min_value"].GetString(), "");
      EXPECT_STREQ(pages[0]["max_value"].GetString(), "b");
      EXPECT_STREQ(pages[1]["min_value"].GetString(), "");
      EXPECT_STREQ(pages[1]["max_value"].GetString(), "c");
    }
  }
}

using FloatPages = std::vector<std::vector<std::optional<double>>>;

// What a page or chunk holding `pages` should carry: its null count, and its min
// and max unless a value is NaN.
struct Expected {
  int64_t nulls = 0;
  std::optional<std::pair<double, double>> range;
};

Expected ExpectedStatistics(const FloatPages& pages) {
  Expected out;
  bool nan = false;
  for (const auto& page : pages) {
    for (const std::optional<double>& value : page) {
      if (!value) {
        ++out.nulls;
      } else if (std::isnan(*value)) {
        nan = true;
      } else if (!out.range) {
        out.range.emplace(*value, *value);
      } else {
        out.range->first = std::min(out.range->first, *value);
        out.range->second = std::max(out.range->second, *value);
      }
    }
  }
  if (nan) out.range.reset();
  return out;
}

void ExpectStatistics(const rapidjson::Value& stats, const Expected& expected) {
  EXPECT_EQ(stats["null_count"].GetString(), std::to_string(expected.nulls));
  // Both the current and the deprecated fields: a signed order fills both.
  for (const char* field : {"min_value", "max_value", "min", "max"}) {
    SCOPED_TRACE(field);
    if (!expected.range) {
      EXPECT_FALSE(stats.HasMember(field));
      continue;
    }
    ASSERT_TRUE(stats.HasMember(field));
    const bool is_min = std::string_view(field).substr(0, 3) == "min";
    EXPECT_EQ(stats[field].GetDouble(), is_min ? expected.range->first : expected.range->second);
  }
}

// A page or chunk holding a NaN has no min/max: DuckDB orders NaN above every
// number, so bounds that leave NaN out let it skip NaN rows for `> 2` and `= 'NaN'`.
TEST(StatisticsTest, FloatPagesAndChunksHoldingNaNHaveNoMinMax) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::optional<double> null;
  const std::pair<const char*, FloatPages> cases[] = {
      {"NaN beside a value in one page", {{1.0, nan}}},
      {"NaN in one page of several", {{1.0, 1.5}, {null, nan, 0.5}, {3.0}}},
      {"NaN page before the others", {{nan}, {1.0, null}}},
      {"NaN only", {{nan, null}, {nan}}},
      {"no NaN", {{1.0, null}, {3.0}}},
  };
  TempDir dir;
  for (const auto& [name, pages] : cases) {
    SCOPED_TRACE(name);
    std::string path = dir.File("nan.parquet");
    parquet::WriterProperties::Builder builder;
    auto writer = OpenWriter(
        path, {{"f", Repetition::OPTIONAL, Type::FLOAT}, {"d", Repetition::OPTIONAL, Type::DOUBLE}},
        builder.data_pagesize(1)->build());
    parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
    std::vector<std::vector<std::optional<float>>> float_pages;
    std::vector<Row> rows;
    int nans = 0, above_two = 0;
    for (const auto& page : pages) {
      float_pages.emplace_back();
      for (const std::optional<double>& value : page) {
        float_pages.back().push_back(value ? std::optional<float>(*value) : std::nullopt);
        rows.push_back(value ? Row{Cell(static_cast<float>(*value)), Cell(*value)}
                             : Row{Cell(Null{}), Cell(Null{})});
        nans += value && std::isnan(*value);
        above_two += value && *value > 2;
      }
    }
    WritePages<parquet::FloatWriter>(rg->column(0), float_pages);
    WritePages<parquet::DoubleWriter>(rg->column(1), pages);
    writer->Close();
    writer.reset();

    rapidjson::Document doc =
        orvel_test::ReadParquet(path, {}, {"f > 2", "f = 'NaN'", "d > 2", "d = 'NaN'"});
    rapidjson::Document expected = ExpectedRows({rows});
    for (const char* reader : kReaders) ExpectRows(doc, reader, expected);
    // DuckDB counts NaN as greater than 2.
    const rapidjson::Value& where = doc["duckdb"]["where"];
    EXPECT_EQ(where[0].GetInt(), nans + above_two);
    EXPECT_EQ(where[1].GetInt(), nans);
    EXPECT_EQ(where[2].GetInt(), nans + above_two);
    EXPECT_EQ(where[3].GetInt(), nans);

    for (int column = 0; column < 2; ++column) {
      SCOPED_TRACE(column == 0 ? "FLOAT" : "DOUBLE");
      const rapidjson::Value& chunk = Chunk(doc, column);
      ExpectStatistics(chunk["statistics"], ExpectedStatistics(pages));
      ASSERT_EQ(chunk["page_statistics"].Size(), pages.size());
      for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        ExpectStatistics(chunk["page_statistics"][static_cast<rapidjson::SizeType>(p)],
                         ExpectedStatistics({pages[p]}));
      }
    }
  }
}

}  // namespace
