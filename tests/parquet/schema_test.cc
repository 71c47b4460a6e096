// Schema nodes: the physical/converted pairs the format refuses and those the export
// builds, and the levels that follow from repetition.

#include <gtest/gtest.h>

#include "parquet_test_util.h"

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;

// One physical type with its converted annotation, as passed to PrimitiveNode::Make.
struct TypePair {
  Type::type type;
  ConvertedType::type converted;
};

// Each pair must make Make throw ParquetException; the streamed type names label whichever pair
// does not.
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
  // Checks the message text for one disallowed pair; the throw itself is already required by the
  // list above.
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
    // Even positions are REQUIRED and odd ones OPTIONAL, with names c0, c1 and so on, so column i
    // must have max definition level i % 2.
    fields.push_back(parquet::schema::PrimitiveNode::Make(
        "c" + std::to_string(fields.size()),
        fields.size() % 2 ? Repetition::OPTIONAL : Repetition::REQUIRED, pair.type, pair.converted,
        -1, -1, -1, -1));
  }
  // The root group holds every leaf directly, as MakeSchema in the test utilities builds it.
  auto root = std::static_pointer_cast<parquet::schema::GroupNode>(parquet::schema::GroupNode::Make(
      "schema", Repetition::REQUIRED, fields, ConvertedType::NONE, -1));
  parquet::SchemaDescriptor descr;
  descr.Init(root);
  // One leaf for each of the 13 pairs in kAllowed.
  ASSERT_EQ(descr.num_columns(), 13);
  for (int i = 0; i < descr.num_columns(); ++i) {
    EXPECT_EQ(descr.Column(i)->max_definition_level(), i % 2);
    // No column is repeated, so every max repetition level is 0.
    EXPECT_EQ(descr.Column(i)->max_repetition_level(), 0);
    EXPECT_EQ(descr.Column(i)->path()->ToDotString(), "c" + std::to_string(i));
  }
}

}  // namespace
