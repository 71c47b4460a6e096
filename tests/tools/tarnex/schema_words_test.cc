// The type table and the codec table of the schema mapping, word by word.

#include <gtest/gtest.h>

#include <string>

#include "column_types.h"
#include "schema_mapping.h"

namespace {

using parquet::ConvertedType;
using parquet::Type;

// A type word with the physical and converted types it must map to.
struct TypeCase {
  const char *word;
  Type::type physical;
  ConvertedType::type converted;
};

// Every word is lowercase; other spellings are refused, as the next test shows.
constexpr TypeCase kTypeCases[] = {
    {"int", Type::INT32, ConvertedType::INT_32},
    {"tinyint", Type::INT32, ConvertedType::INT_8},
    {"smallint", Type::INT32, ConvertedType::INT_16},
    {"mediumint", Type::INT32, ConvertedType::INT_32},
    {"date", Type::INT32, ConvertedType::DATE},
    {"year", Type::INT32, ConvertedType::NONE},
    {"time", Type::INT32, ConvertedType::NONE},
    {"bool", Type::BOOLEAN, ConvertedType::NONE},
    {"boolean", Type::BOOLEAN, ConvertedType::NONE},
    {"float", Type::FLOAT, ConvertedType::NONE},
    {"double", Type::DOUBLE, ConvertedType::NONE},
    {"decimal", Type::DOUBLE, ConvertedType::NONE},
    {"bigint", Type::INT64, ConvertedType::INT_64},
    {"timestamp", Type::INT64, ConvertedType::TIMESTAMP_MICROS},
    {"enum", Type::BYTE_ARRAY, ConvertedType::ENUM},
    {"set", Type::BYTE_ARRAY, ConvertedType::NONE},
    {"blob", Type::BYTE_ARRAY, ConvertedType::NONE},
    {"tinyblob", Type::BYTE_ARRAY, ConvertedType::NONE},
    {"mediumblob", Type::BYTE_ARRAY, ConvertedType::NONE},
    {"longblob", Type::BYTE_ARRAY, ConvertedType::NONE},
    {"char", Type::BYTE_ARRAY, ConvertedType::UTF8},
    {"varchar", Type::BYTE_ARRAY, ConvertedType::UTF8},
    {"tinytext", Type::BYTE_ARRAY, ConvertedType::UTF8},
    {"text", Type::BYTE_ARRAY, ConvertedType::UTF8},
    {"mediumtext", Type::BYTE_ARRAY, ConvertedType::UTF8},
    {"longtext", Type::BYTE_ARRAY, ConvertedType::UTF8},
};

TEST(TypeWordsTest, EveryWordOfTheTableMapsToItsTypes) {
  for (const TypeCase &c : kTypeCases) {
    SCOPED_TRACE(c.word);
    // Starts from a value no entry expects, so a lookup that never writes its output shows up as a
    // mismatch.
    Type::type physical = Type::FIXED_LEN_BYTE_ARRAY;
    // False means the word was found; true signals refusal.
    EXPECT_FALSE(GetParquetType(c.word, physical));
    EXPECT_EQ(physical, c.physical);
    ConvertedType::type converted = ConvertedType::NONE;
    // The converted-type lookup also returns false for a known word.
    EXPECT_FALSE(GetParquetConvertedType(c.word, converted));
    EXPECT_EQ(converted, c.converted);
    // Every pair must be one the schema library accepts as a leaf.
    EXPECT_NO_THROW(parquet::schema::PrimitiveNode::Make("c", parquet::Repetition::OPTIONAL,
                                                         physical, converted, -1, -1, -1, -1));
  }
}

TEST(TypeWordsTest, WordsOutsideTheTableAreRefusedAndChangeNothing) {
  // Matching is exact: case, a trailing space and the empty string are all refused, and so is
  // "datetime", the word the datetime run case relies on.
  for (const char *word : {"datetime", "json", "INT", "Varchar", "int ", "", "bit", "numeric"}) {
    SCOPED_TRACE(word);
    Type::type physical = Type::INT96;
    // A refused word returns true and leaves the output untouched.
    EXPECT_TRUE(GetParquetType(word, physical));
    EXPECT_EQ(physical, Type::INT96);
    ConvertedType::type converted = ConvertedType::JSON;
    // For unknown words this lookup still returns false but writes nothing, so JSON survives.
    EXPECT_FALSE(GetParquetConvertedType(word, converted));
    EXPECT_EQ(converted, ConvertedType::JSON);
  }
}

// Unsigned integer columns get the unsigned annotation of their width, a
// bigint unsigned also the unsigned reading; the sign changes no other word.
TEST(TypeWordsTest, UnsignedColumnsOfTheIntegerWordsAreAnnotatedUnsigned) {
  const struct {
    const char *word;
    Type::type physical;
    ConvertedType::type converted;
    ValueReading reading;
  } cases[] = {
      {"tinyint", Type::INT32, ConvertedType::UINT_8, ValueReading::kLeadingInteger},
      {"smallint", Type::INT32, ConvertedType::UINT_16, ValueReading::kLeadingInteger},
      {"mediumint", Type::INT32, ConvertedType::UINT_32, ValueReading::kLeadingInteger},
      {"int", Type::INT32, ConvertedType::UINT_32, ValueReading::kLeadingInteger},
      {"bigint", Type::INT64, ConvertedType::UINT_64, ValueReading::kUint64},
      {"year", Type::INT32, ConvertedType::NONE, ValueReading::kLeadingInteger},
      {"decimal", Type::DOUBLE, ConvertedType::NONE, ValueReading::kDouble},
      {"float", Type::FLOAT, ConvertedType::NONE, ValueReading::kFloat},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    // Value-initialized so no field holds a leftover value; the second argument marks the column
    // unsigned.
    ColumnType type{};
    // False means found; an ASSERT skips the field checks for a word that was not found.
    ASSERT_FALSE(LookupColumnType(c.word, true, &type));
    EXPECT_EQ(type.physical, c.physical);
    EXPECT_EQ(type.converted, c.converted);
    EXPECT_EQ(type.reading, c.reading);
    EXPECT_NO_THROW(parquet::schema::PrimitiveNode::Make(
        "c", parquet::Repetition::OPTIONAL, type.physical, type.converted, -1, -1, -1, -1));
  }
  // UINT_32's upper bound, 4294967295, does not fit in int32, so Int32Range reports bounds as
  // int64; INT_8 gives -128 to 127.
  int64_t min = 0, max = 0;
  Int32Range(ConvertedType::UINT_32, &min, &max);
  EXPECT_EQ(max, int64_t{UINT32_MAX});
  Int32Range(ConvertedType::INT_8, &min, &max);
  EXPECT_EQ(min, -128);
  EXPECT_EQ(max, 127);
}

TEST(CodecWordsTest, TheWriterCodecsAreAccepted) {
  const std::pair<const char *, arrow::Compression::type> cases[] = {
      {"uncompressed", arrow::Compression::UNCOMPRESSED},
      {"snappy", arrow::Compression::SNAPPY},
      {"gzip", arrow::Compression::GZIP},
      {"brotli", arrow::Compression::BROTLI},
      {"zstd", arrow::Compression::ZSTD},
      {"lz4", arrow::Compression::LZ4},
      {"lz4_hadoop", arrow::Compression::LZ4_HADOOP},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    // BZ2 is not among the accepted codecs, so an unwritten output would show up.
    arrow::Compression::type codec = arrow::Compression::BZ2;
    // Stderr is captured to prove that an accepted codec prints nothing.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GetCompressionType(c.first, codec));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(codec, c.second);
  }
}

TEST(CodecWordsTest, OtherWordsAreRefusedWithTheMessage) {
  // Matching is case-sensitive ("SNAPPY" is refused); "bz2" and "none" are refused even though the
  // first names an arrow codec and the second means the same as "uncompressed".
  for (const char *word : {"SNAPPY", "lz4_frame", "lzo", "bz2", "", "none"}) {
    SCOPED_TRACE(word);
    arrow::Compression::type codec = arrow::Compression::ZSTD;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(GetCompressionType(word, codec));
    // The message quotes the word as given, even when it is empty.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Input compression type: ") + word + " is not supported, please check\n");
    // A refused word leaves the codec as it was.
    EXPECT_EQ(codec, arrow::Compression::ZSTD);
  }
}

}  // namespace
