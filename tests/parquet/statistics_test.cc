// Chunk statistics as a reader sees them in the footer.

#include <gtest/gtest.h>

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

}  // namespace
