// Byte-exact checks of the page headers' Thrift compact encoding, against examples
// worked out by hand from the format's rules.

#include "format_metadata.h"

#include <gtest/gtest.h>

#include "parquet_test_util.h"

namespace {

using namespace parquet_test;

// Serializes a dictionary page header and compares the whole output byte for byte; wrapping both
// sides in Hex makes a mismatch print readably.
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
  // With no statistics set, these bytes are the entire header.
  EXPECT_EQ(Hex(out), Hex(Bytes({0x15, 0x00, 0x15, 0xC8, 0x01, 0x15, 0xC8, 0x01, 0x2C, 0x15, 0x14,
                                 0x15, 0x10, 0x15, 0x06, 0x15, 0x06, 0x1C, 0x00, 0x00, 0x00})));

  // The statistics sit inside the data page header with other fields around them, so the second
  // check only searches for their encoding as a substring of the output.
  auto& stats = header.data_page_header.statistics;
  // The deprecated max/min fields and the max_value/min_value fields all get the same four
  // little-endian bytes.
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

}  // namespace
