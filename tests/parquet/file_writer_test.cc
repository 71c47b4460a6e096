// The file and row group writers: the byte layout of a small file, worked out by hand
// from the format's rules, and the row checks of a row group.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "parquet_test_util.h"

namespace {

using parquet::Repetition;
using parquet::Type;
using namespace parquet_test;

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

TEST(RowGroupTest, ColumnsWithDifferentRowCountsCannotClose) {
  TempDir dir;
  auto writer = OpenWriter(
      dir.File("mismatch.parquet"),
      {{"a", Repetition::REQUIRED, Type::INT32}, {"b", Repetition::REQUIRED, Type::INT64}});
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  WriteCell(rg->column(0), Cell(int32_t{1}));
  WriteCell(rg->column(0), Cell(int32_t{2}));
  WriteCell(rg->column(1), Cell(int64_t{1}));
  try {
    rg->Close();
    FAIL() << "no exception";
  } catch (const parquet::ParquetException& e) {
    EXPECT_STREQ(e.what(), "Column 1 had 1 while previous column had 2");
  }
}

TEST(RowGroupTest, WriteBatchConsumesOnlyPresentValues) {
  TempDir dir;
  auto writer = OpenWriter(dir.File("levels.parquet"), {{"a", Repetition::OPTIONAL, Type::INT32},
                                                        {"b", Repetition::REQUIRED, Type::DOUBLE}});
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  const int16_t def[] = {1, 0, 1, 0, 0};
  const int32_t values[] = {10, 20};
  EXPECT_EQ(static_cast<parquet::Int32Writer*>(rg->column(0))->WriteBatch(5, def, nullptr, values),
            2);
  // Levels are not read for a required column.
  const double doubles[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(
      static_cast<parquet::DoubleWriter*>(rg->column(1))->WriteBatch(5, nullptr, nullptr, doubles),
      5);
  EXPECT_EQ(rg->num_rows(), 5);
  EXPECT_NO_THROW(rg->Close());
}

}  // namespace
