// Behaviour of the Arrow-style API that the export relies on, apart from the file
// contents: refused codecs and type pairs, failed opens, byte counters, row checks.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "parquet_test_util.h"

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;
using namespace parquet_test;

// Opens the file through FileOutputStream, so a failed open throws via PARQUET_ASSIGN_OR_THROW
// before any writer exists; the schema comes from MakeSchema over the given columns, and the
// properties default to the library's own.
std::shared_ptr<parquet::ParquetFileWriter> OpenWriter(
    const std::string& path, const std::vector<ColumnSpec>& columns,
    std::shared_ptr<parquet::WriterProperties> properties = parquet::default_writer_properties()) {
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path));
  return parquet::ParquetFileWriter::Open(out, MakeSchema(columns), properties);
}

TEST(FileOutputStreamTest, OpenInMissingDirectoryReturnsAFailedStatus) {
  TempDir dir;
  // The parent directory "missing" is never created inside the temporary directory, so the open
  // fails with an I/O status whose text names the path.
  auto result = arrow::io::FileOutputStream::Open(dir.File("missing/out.parquet"));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.status().IsIOError());
  EXPECT_NE(result.status().ToString().find("missing/out.parquet"), std::string::npos);
  // The export turns the status into the library's exception.
  EXPECT_THROW(PARQUET_THROW_NOT_OK(result.status()), parquet::ParquetStatusException);
}

TEST(FileOutputStreamTest, OpenTruncatesAndCloseReportsSuccess) {
  TempDir dir;
  std::string path = dir.File("out.bin");
  // Two rounds on one path: if the second open appended instead of truncating, the file would end
  // at 6 bytes rather than the 3 checked below.
  for (int round = 0; round < 2; ++round) {
    auto result = arrow::io::FileOutputStream::Open(path, false);
    ASSERT_TRUE(result.ok());
    auto out = *result;
    ASSERT_TRUE(out->Write("abc", 3).ok());
    EXPECT_EQ(*out->Tell(), 3);
    EXPECT_TRUE(out->Close().ok());
    EXPECT_TRUE(out->closed());
    // After Close the stream refuses further writes with a failed status rather than throwing.
    EXPECT_FALSE(out->Write("x", 1).ok());
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3);
}

// One test case: the codec put in the writer properties and the exact text of the exception it
// should cause.
struct RefusedCodec {
  arrow::Compression::type codec;
  const char* message;
};

class RefusedCodecTest : public ::testing::TestWithParam<RefusedCodec> {};

// Arrow accepts any codec in the properties and refuses it when the column writers
// are made, i.e. when a row group is appended.
TEST_P(RefusedCodecTest, AppendingARowGroupThrows) {
  TempDir dir;
  parquet::WriterProperties::Builder builder;
  // The codec is set for every column; build() accepts it without complaint.
  auto properties = builder.compression(GetParam().codec)->build();
  auto writer = OpenWriter(dir.File("refused.parquet"), {{"a", Repetition::REQUIRED, Type::INT32}},
                           properties);
  try {
    writer->AppendBufferedRowGroup();
    // Reached only if AppendBufferedRowGroup returned without throwing.
    FAIL() << "no exception";
  } catch (const parquet::ParquetException& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FormatlessCodecs, RefusedCodecTest,
    ::testing::Values(
        RefusedCodec{arrow::Compression::LZ4_FRAME,
                     "Codec type lz4 not supported in Parquet format"},
        RefusedCodec{arrow::Compression::BZ2, "Codec type bz2 not supported in Parquet format"},
        RefusedCodec{arrow::Compression::LZO,
                     "While LZO compression is supported by the Parquet format in general, it is "
                     "currently not supported by the C++ implementation."}));

struct TypePair {
  Type::type type;
  ConvertedType::type converted;
};

// Each pair is made with -1 for the length, precision, scale and field id, so the only reason a
// call can throw is the type and annotation not fitting together.
TEST(SchemaTest, PairsTheFormatDisallowsThrow) {
  const TypePair kDisallowed[] = {
      {Type::DOUBLE, ConvertedType::DECIMAL},
      {Type::INT32, ConvertedType::TIMESTAMP_MICROS},
      {Type::INT64, ConvertedType::DATE},
      {Type::INT32, ConvertedType::INT_64},
      {Type::INT64, ConvertedType::INT_32},
      {Type::INT32, ConvertedType::UTF8},
      {Type::BOOLEAN, ConvertedType::INT_8},
      {Type::FLOAT, ConvertedType::ENUM},
      {Type::BYTE_ARRAY, ConvertedType::TIME_MILLIS},
      {Type::INT32, ConvertedType::LIST},
      {Type::BYTE_ARRAY, ConvertedType::MAP},
      {Type::INT32, ConvertedType::INTERVAL},
  };
  for (const auto& pair : kDisallowed) {
    EXPECT_THROW(parquet::schema::PrimitiveNode::Make("c", Repetition::OPTIONAL, pair.type,
                                                      pair.converted, -1, -1, -1, -1),
                 parquet::ParquetException)
        << parquet::TypeToString(pair.type) << "/"
        << parquet::ConvertedTypeToString(pair.converted);
  }
  // DECIMAL on an allowed type still needs a precision.
  EXPECT_THROW(parquet::schema::PrimitiveNode::Make("c", Repetition::OPTIONAL, Type::INT64,
                                                    ConvertedType::DECIMAL),
               parquet::ParquetException);
  // Checks the exact text for one refused pair; the case itself is already covered by the loop
  // above.
  try {
    parquet::schema::PrimitiveNode::Make("c", Repetition::OPTIONAL, Type::INT32,
                                         ConvertedType::TIMESTAMP_MICROS);
  } catch (const parquet::ParquetException& e) {
    EXPECT_STREQ(e.what(), "TIMESTAMP_MICROS can only annotate INT64");
  }
}

TEST(SchemaTest, ExportPairsBuildAndLevelsFollowRepetition) {
  const TypePair kAllowed[] = {
      {Type::INT32, ConvertedType::INT_32},    {Type::INT32, ConvertedType::INT_8},
      {Type::INT32, ConvertedType::INT_16},    {Type::INT32, ConvertedType::DATE},
      {Type::INT32, ConvertedType::NONE},      {Type::BOOLEAN, ConvertedType::NONE},
      {Type::FLOAT, ConvertedType::NONE},      {Type::DOUBLE, ConvertedType::NONE},
      {Type::INT64, ConvertedType::INT_64},    {Type::INT64, ConvertedType::TIMESTAMP_MICROS},
      {Type::BYTE_ARRAY, ConvertedType::ENUM}, {Type::BYTE_ARRAY, ConvertedType::NONE},
      {Type::BYTE_ARRAY, ConvertedType::UTF8},
  };
  parquet::schema::NodeVector fields;
  for (const auto& pair : kAllowed) {
    // Even positions become REQUIRED and odd ones OPTIONAL, e.g. c0 REQUIRED and c1 OPTIONAL,
    // which gives the alternating definition levels checked below.
    fields.push_back(parquet::schema::PrimitiveNode::Make(
        "c" + std::to_string(fields.size()),
        fields.size() % 2 ? Repetition::OPTIONAL : Repetition::REQUIRED, pair.type, pair.converted,
        -1, -1, -1, -1));
  }
  auto root = std::static_pointer_cast<parquet::schema::GroupNode>(parquet::schema::GroupNode::Make(
      "schema", Repetition::REQUIRED, fields, ConvertedType::NONE, -1));
  parquet::SchemaDescriptor descr;
  descr.Init(root);
  // One leaf per allowed pair: 13 pairs, no nesting.
  ASSERT_EQ(descr.num_columns(), 13);
  for (int i = 0; i < descr.num_columns(); ++i) {
    // A flat schema has one definition level per OPTIONAL field and no repetition, so column i has
    // max level i % 2.
    EXPECT_EQ(descr.Column(i)->max_definition_level(), i % 2);
    EXPECT_EQ(descr.Column(i)->max_repetition_level(), 0);
    // The root group's name is not part of a column path, so each path is just the field name.
    EXPECT_EQ(descr.Column(i)->path()->ToDotString(), "c" + std::to_string(i));
  }
}

// Arrow's bound for n dictionary indices of a dictionary with `entries` entries.
int64_t DictionaryEstimate(int64_t n, int entries) {
  // Bits per index: entries 1 gives 1; entries 3 gives 32 - clz(2) = 2.
  int bw = entries <= 1 ? entries : 32 - __builtin_clz(static_cast<unsigned>(entries - 1));
  int64_t per_group = std::max(1 + bw, 1 + (bw + 7) / 8);
  // Worked: n = 1, entries = 1 gives bw 1, per_group max(2, 2) = 2, so 1 + 1 * 2 + max(65, 6) =
  // 68; n = 3, entries = 3 gives bw 2, per_group 3, so 1 + 3 + 129 = 133.
  return 1 + (n + 7) / 8 * per_group + std::max<int64_t>(1 + (512 * bw + 7) / 8, 5 + (bw + 7) / 8);
}

TEST(ByteCountersTest, DictionaryColumnCountsHeldPagesUntilItFallsBack) {
  TempDir dir;
  parquet::WriterProperties::Builder builder;
  // A 100-byte data page limit and a 400-byte dictionary limit, so both thresholds are reached
  // after only a few values.
  auto properties = builder.data_pagesize(100)->dictionary_pagesize_limit(400)->build();
  auto writer =
      OpenWriter(dir.File("counters.parquet"),
                 {{"a", Repetition::OPTIONAL, Type::INT32, ConvertedType::INT_32}}, properties);
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  // Column 0 is INT32, so its writer is an Int32Writer.
  auto* column = static_cast<parquet::Int32Writer*>(rg->column(0));

  WriteCell(column, Cell(int32_t{5}));
  // A single value is only buffered: the estimate is 68 bytes, below 100, and both row group
  // counters stay at zero.
  EXPECT_EQ(column->estimated_buffered_value_bytes(), DictionaryEstimate(1, 1));
  EXPECT_EQ(column->EstimatedBufferedValueBytes(), column->estimated_buffered_value_bytes());
  EXPECT_EQ(rg->total_bytes_written(), 0);
  EXPECT_EQ(rg->total_compressed_bytes(), 0);

  // Two entries still take one bit per index, so the estimate stays at 68 and no page is cut yet.
  WriteCell(column, Cell(int32_t{6}));
  EXPECT_EQ(rg->total_compressed_bytes(), 0);
  // Three entries need two bits per index: the estimate passes 100 bytes, so from
  // now on every value cuts a page, which is held back in memory.
  WriteCell(column, Cell(int32_t{7}));
  EXPECT_EQ(rg->total_bytes_written(), 0);
  int64_t held = rg->total_compressed_bytes();
  EXPECT_GT(held, 448);
  WriteCell(column, Cell(Null{}));
  EXPECT_GT(rg->total_compressed_bytes(), held);

  // 100 distinct values make a 400-byte dictionary: it is written with the held
  // pages, and the column goes on in PLAIN.
  for (int32_t v = 0; v < 100; ++v) WriteCell(column, Cell(v));
  // After the fallback the held pages have been written out, so nothing remains counted as held.
  EXPECT_EQ(rg->total_compressed_bytes(), 0);
  int64_t written = rg->total_bytes_written();
  // The 400-byte dictionary page alone is written before the held data pages, so more than 400
  // bytes are on file.
  EXPECT_GT(written, 400);
  WriteCell(column, Cell(int32_t{7}));
  // In PLAIN each INT32 value buffers its 4 bytes, with no dictionary bound added.
  EXPECT_EQ(column->estimated_buffered_value_bytes(), 4);

  rg->Close();
  // Close flushes the last buffered page.
  EXPECT_GT(rg->total_bytes_written(), written);
  EXPECT_EQ(rg->total_compressed_bytes(), 0);
  // 4 values (5, 6, 7 and the null), 100 in the loop, and one more 7 make 105 rows.
  EXPECT_EQ(rg->num_rows(), 105);
}

TEST(ByteCountersTest, PlainEstimatesCountBufferedValueBytes) {
  TempDir dir;
  parquet::WriterProperties::Builder builder;
  auto writer = OpenWriter(dir.File("plain.parquet"),
                           {{"flag", Repetition::REQUIRED, Type::BOOLEAN},
                            {"text", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::UTF8}},
                           builder.disable_dictionary()->build());
  // Dictionary encoding is off, so both columns buffer PLAIN values from the first write.
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  for (int i = 0; i < 9; ++i) WriteCell(rg->column(0), Cell(i % 2 == 0));
  // Nine one-bit values round up to two bytes.
  EXPECT_EQ(rg->column(0)->estimated_buffered_value_bytes(), 2);  // 9 bits
  WriteCell(rg->column(1), Cell(std::string("héllo")));
  WriteCell(rg->column(1), Cell(Null{}));
  WriteCell(rg->column(1), Cell(std::string()));
  // PLAIN stores each string as a 4-byte length and its bytes: "héllo" is 6 bytes in UTF-8, the
  // empty string adds only its length, and the null adds no value bytes.
  EXPECT_EQ(rg->column(1)->estimated_buffered_value_bytes(), (4 + 6) + 4);
  EXPECT_EQ(rg->total_compressed_bytes(), 0);
  // Indices outside 0 to num_columns - 1 give nullptr instead of throwing.
  EXPECT_EQ(rg->column(2), nullptr);
  EXPECT_EQ(rg->column(-1), nullptr);
}

TEST(RowGroupTest, ColumnsWithDifferentRowCountsCannotClose) {
  TempDir dir;
  auto writer = OpenWriter(
      dir.File("mismatch.parquet"),
      {{"a", Repetition::REQUIRED, Type::INT32}, {"b", Repetition::REQUIRED, Type::INT64}});
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  // Column 0 receives two rows and column 1 one, so the counts differ when the row group closes.
  WriteCell(rg->column(0), Cell(int32_t{1}));
  WriteCell(rg->column(0), Cell(int32_t{2}));
  WriteCell(rg->column(1), Cell(int64_t{1}));
  try {
    rg->Close();
    FAIL() << "no exception";
  } catch (const parquet::ParquetException& e) {
    // The message names the later column, index 1, with its count first.
    EXPECT_STREQ(e.what(), "Column 1 had 1 while previous column had 2");
  }
}

TEST(RowGroupTest, WriteBatchConsumesOnlyPresentValues) {
  TempDir dir;
  auto writer = OpenWriter(dir.File("levels.parquet"), {{"a", Repetition::OPTIONAL, Type::INT32},
                                                        {"b", Repetition::REQUIRED, Type::DOUBLE}});
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  // Definition level 1 marks a present value and 0 a null, so only two of the five entries take a
  // value.
  const int16_t def[] = {1, 0, 1, 0, 0};
  const int32_t values[] = {10, 20};
  // The return is the number of values taken from the array: 2, matching the two 1s in def.
  EXPECT_EQ(static_cast<parquet::Int32Writer*>(rg->column(0))->WriteBatch(5, def, nullptr, values),
            2);
  // Levels are not read for a required column.
  const double doubles[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(
      static_cast<parquet::DoubleWriter*>(rg->column(1))->WriteBatch(5, nullptr, nullptr, doubles),
      5);
  // Rows are counted per level entry, nulls included, so both columns agree on 5.
  EXPECT_EQ(rg->num_rows(), 5);
  EXPECT_NO_THROW(rg->Close());
}

}  // namespace
