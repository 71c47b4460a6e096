// Byte-exact checks of the metadata encoding, the level/index runs and the layout of
// a small file, against examples worked out by hand from the format's rules.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "format_metadata.h"
#include "parquet_test_util.h"
#include "rle_encoder.h"

namespace {

using namespace parquet_test;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(ThriftCompactTest, DictionaryPageHeader) {
  parquet::format::PageHeader header;
  header.type = parquet::format::DICTIONARY_PAGE;
  header.uncompressed_page_size = 12;
  header.compressed_page_size = 12;
  header.dictionary_page_header.num_values = 3;
  header.dictionary_page_header.encoding = 0;
  std::string out;
  parquet::format::AppendPageHeader(header, &out);
  EXPECT_EQ(Hex(out), Hex(Bytes({0x15, 0x04, 0x15, 0x18, 0x15, 0x18, 0x4C, 0x15, 0x06, 0x15, 0x00,
                                 0x12, 0x00, 0x00})));
}

TEST(ThriftCompactTest, DataPageHeaderWithAndWithoutStatistics) {
  parquet::format::PageHeader header;
  header.uncompressed_page_size = 100;
  header.compressed_page_size = 100;
  header.data_page_header.num_values = 10;
  header.data_page_header.encoding = 8;
  std::string out;
  parquet::format::AppendPageHeader(header, &out);
  EXPECT_EQ(Hex(out), Hex(Bytes({0x15, 0x00, 0x15, 0xC8, 0x01, 0x15, 0xC8, 0x01, 0x2C, 0x15, 0x14,
                                 0x15, 0x10, 0x15, 0x06, 0x15, 0x06, 0x1C, 0x00, 0x00, 0x00})));

  auto& stats = header.data_page_header.statistics;
  stats.max = stats.max_value = Le32(9);
  stats.min = stats.min_value = Le32(1);
  stats.null_count = 0;
  out.clear();
  parquet::format::AppendPageHeader(header, &out);
  std::string expected_stats = Bytes({0x18, 0x04}) + Le32(9) + Bytes({0x18, 0x04}) + Le32(1) +
                               Bytes({0x16, 0x00, 0x28, 0x04}) + Le32(9) + Bytes({0x18, 0x04}) +
                               Le32(1) + Bytes({0x00});
  EXPECT_NE(out.find(expected_stats), std::string::npos) << Hex(out);
}

std::string Rle(int bit_width, const std::vector<uint32_t>& values) {
  std::string out;
  parquet::encoding::RleEncoder encoder(&out, bit_width);
  for (uint32_t v : values) encoder.Put(v);
  encoder.Flush();
  return out;
}

TEST(RleEncoderTest, RunsAsArrowCutsThem) {
  EXPECT_EQ(Hex(Rle(1, std::vector<uint32_t>(10, 1))), "1401");
  EXPECT_EQ(Hex(Rle(1, {1, 0, 1})), "0305");
  EXPECT_EQ(Hex(Rle(2, {0, 1, 2})), "032400");  // a group of 2-bit values takes 2 bytes
  // Fewer than eight equal values at the end form a short repeated run.
  EXPECT_EQ(Hex(Rle(1, {1, 1, 1})), "0601");
  // A uniform group after a literal group closes the literal run first.
  std::vector<uint32_t> values = {1, 0, 1, 0, 1, 0, 1, 0};
  values.insert(values.end(), 20, 1);
  EXPECT_EQ(Hex(Rle(1, values)),
            "0355"
            "2801");
  // A wide value takes whole bytes in a repeated run.
  EXPECT_EQ(Hex(Rle(10, std::vector<uint32_t>(9, 1000))), "12e803");
}

TEST(RleEncoderTest, LiteralRunsHoldAtMostSixtyThreeGroups) {
  std::vector<uint32_t> values;
  for (int i = 0; i < 8 * 64; ++i) values.push_back(i % 2);
  std::string out = Rle(1, values);
  // 63 groups (one byte each), then a run of the last group.
  ASSERT_EQ(out.size(), 1u + 63 + 1 + 1);
  EXPECT_EQ(static_cast<uint8_t>(out[0]), (63 << 1) | 1);
  EXPECT_EQ(static_cast<uint8_t>(out[64]), (1 << 1) | 1);
}

TEST(RleEncoderTest, SizeBoundsMatchArrow) {
  EXPECT_EQ(parquet::encoding::RleEncoder::MaxBufferSize(1, 1), 2);
  EXPECT_EQ(parquet::encoding::RleEncoder::MaxBufferSize(10, 16), 22);
  EXPECT_EQ(parquet::encoding::RleEncoder::MinBufferSize(1), 65);
  EXPECT_EQ(parquet::encoding::RleEncoder::MinBufferSize(0), 5);
}

// One REQUIRED INT32 column with 1, 2, 3, uncompressed: dictionary page, one data
// page with statistics, then the chunk's metadata copy.
TEST(FileLayoutTest, SmallDictionaryColumnMatchesTheWorkedExample) {
  TempDir dir;
  std::string path = dir.File("example.parquet");
  WriteFile(path, {{"a", parquet::Repetition::REQUIRED, parquet::Type::INT32}},
            {{{Cell(int32_t{1})}, {Cell(int32_t{2})}, {Cell(int32_t{3})}}});
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string stats = Bytes({0x18, 0x04}) + Le32(3) + Bytes({0x18, 0x04}) + Le32(1) +
                      Bytes({0x16, 0x00, 0x28, 0x04}) + Le32(3) + Bytes({0x18, 0x04}) + Le32(1) +
                      Bytes({0x00});
  std::string expected =
      "PAR1" +
      Bytes({0x15, 0x04, 0x15, 0x18, 0x15, 0x18, 0x4C, 0x15, 0x06, 0x15, 0x00, 0x12, 0x00, 0x00}) +
      Le32(1) + Le32(2) + Le32(3) +
      Bytes({0x15, 0x00, 0x15, 0x08, 0x15, 0x08, 0x2C, 0x15, 0x06, 0x15, 0x10, 0x15, 0x06, 0x15,
             0x06, 0x1C}) +
      stats + Bytes({0x00, 0x00}) + Bytes({0x02, 0x03, 0x24, 0x00}) +
      Bytes({0x26, 0x9E, 0x01});  // the copy starts with file_offset = 79
  ASSERT_GE(file.size(), expected.size());
  EXPECT_EQ(Hex(file.substr(0, expected.size())), Hex(expected));
  EXPECT_EQ(file.substr(file.size() - 4), "PAR1");
  uint32_t footer_length;
  std::memcpy(&footer_length, file.data() + file.size() - 8, 4);
  EXPECT_LT(footer_length, file.size());
}

}  // namespace
