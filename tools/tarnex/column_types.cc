/*
 * Maps each storage-node type word to its Parquet physical type, its annotation and the way its
 * text is read. This is done by a linear search of one constant table. An unsigned column swaps in
 * the row's unsigned annotation. Int32Range gives the values an INT32 leaf with a given annotation
 * can hold. PlanColumns uses those bounds to check integer text before it is stored.
 */
#include "column_types.h"

#include <cstdint>

namespace {

using parquet::ConvertedType;
using parquet::Type;

// One table row per type word. The first four fields are copied into a ColumnType, and the last
// one replaces the annotation only for unsigned columns.
struct TypeRow {
  const char *word;
  Type::type physical;
  ConvertedType::type converted;
  ValueReading reading;
  // Annotation of an unsigned column; NONE where the sign changes nothing.
  ConvertedType::type unsigned_converted;
};

// A mediumint unsigned (at most 16777215) fits UINT_32 like an int unsigned.
constexpr TypeRow kTypeTable[] = {
    {"int", Type::INT32, ConvertedType::INT_32, ValueReading::kLeadingInteger,
     ConvertedType::UINT_32},
    {"tinyint", Type::INT32, ConvertedType::INT_8, ValueReading::kLeadingInteger,
     ConvertedType::UINT_8},
    {"smallint", Type::INT32, ConvertedType::INT_16, ValueReading::kLeadingInteger,
     ConvertedType::UINT_16},
    {"mediumint", Type::INT32, ConvertedType::INT_32, ValueReading::kLeadingInteger,
     ConvertedType::UINT_32},
    {"date", Type::INT32, ConvertedType::DATE, ValueReading::kDate, ConvertedType::NONE},
    {"year", Type::INT32, ConvertedType::NONE, ValueReading::kLeadingInteger, ConvertedType::NONE},
    {"time", Type::INT32, ConvertedType::NONE, ValueReading::kTime, ConvertedType::NONE},
    {"bool", Type::BOOLEAN, ConvertedType::NONE, ValueReading::kBool, ConvertedType::NONE},
    {"boolean", Type::BOOLEAN, ConvertedType::NONE, ValueReading::kBool, ConvertedType::NONE},
    {"float", Type::FLOAT, ConvertedType::NONE, ValueReading::kFloat, ConvertedType::NONE},
    {"double", Type::DOUBLE, ConvertedType::NONE, ValueReading::kDouble, ConvertedType::NONE},
    {"decimal", Type::DOUBLE, ConvertedType::NONE, ValueReading::kDouble, ConvertedType::NONE},
    {"bigint", Type::INT64, ConvertedType::INT_64, ValueReading::kInt64, ConvertedType::UINT_64},
    {"timestamp", Type::INT64, ConvertedType::TIMESTAMP_MICROS, ValueReading::kTimestamp,
     ConvertedType::NONE},
    {"enum", Type::BYTE_ARRAY, ConvertedType::ENUM, ValueReading::kBytes, ConvertedType::NONE},
    {"set", Type::BYTE_ARRAY, ConvertedType::NONE, ValueReading::kBytes, ConvertedType::NONE},
    {"blob", Type::BYTE_ARRAY, ConvertedType::NONE, ValueReading::kBytes, ConvertedType::NONE},
    {"tinyblob", Type::BYTE_ARRAY, ConvertedType::NONE, ValueReading::kBytes, ConvertedType::NONE},
    {"mediumblob", Type::BYTE_ARRAY, ConvertedType::NONE, ValueReading::kBytes,
     ConvertedType::NONE},
    {"longblob", Type::BYTE_ARRAY, ConvertedType::NONE, ValueReading::kBytes, ConvertedType::NONE},
    {"char", Type::BYTE_ARRAY, ConvertedType::UTF8, ValueReading::kBytes, ConvertedType::NONE},
    {"varchar", Type::BYTE_ARRAY, ConvertedType::UTF8, ValueReading::kBytes, ConvertedType::NONE},
    {"tinytext", Type::BYTE_ARRAY, ConvertedType::UTF8, ValueReading::kBytes, ConvertedType::NONE},
    {"text", Type::BYTE_ARRAY, ConvertedType::UTF8, ValueReading::kBytes, ConvertedType::NONE},
    {"mediumtext", Type::BYTE_ARRAY, ConvertedType::UTF8, ValueReading::kBytes,
     ConvertedType::NONE},
    {"longtext", Type::BYTE_ARRAY, ConvertedType::UTF8, ValueReading::kBytes, ConvertedType::NONE},
};

}  // namespace

// Matches the word exactly and case-sensitively, and the first matching row wins. So "INT" or "int
// unsigned" finds no row.
bool LookupColumnType(const std::string &word, bool is_unsigned, ColumnType *type) {
  for (const TypeRow &row : kTypeTable) {
    if (word != row.word) continue;
    *type = {row.physical, row.converted, row.reading};
    // Only rows with an unsigned annotation change: int, tinyint, smallint, mediumint and bigint.
    // For example, "smallint" that is unsigned gets UINT_16, with range 0..65535.
    if (is_unsigned && row.unsigned_converted != ConvertedType::NONE) {
      type->converted = row.unsigned_converted;
      // Only bigint changes its reading, because its unsigned values need the full 64 bits. The
      // INT32 words keep kLeadingInteger and differ only in the range Int32Range gives them.
      if (row.reading == ValueReading::kInt64) type->reading = ValueReading::kUint64;
    }
    return false;
  }
  // The word matched no row, and `type` is left as the caller passed it.
  return true;
}

void Int32Range(parquet::ConvertedType::type converted, int64_t *min, int64_t *max) {
  switch (converted) {
    case ConvertedType::INT_8:
      *min = INT8_MIN, *max = INT8_MAX;
      return;
    case ConvertedType::INT_16:
      *min = INT16_MIN, *max = INT16_MAX;
      return;
    case ConvertedType::UINT_8:
      *min = 0, *max = UINT8_MAX;
      return;
    case ConvertedType::UINT_16:
      *min = 0, *max = UINT16_MAX;
      return;
    // This upper bound exceeds INT32_MAX. ConvertField then stores such a value as its 32 bits,
    // and readers of the UINT_32 leaf recover it.
    case ConvertedType::UINT_32:
      *min = 0, *max = UINT32_MAX;
      return;
    // Covers INT_32 and every other annotation, including NONE for year and DATE. For these the
    // full signed 32-bit range applies.
    default:
      *min = INT32_MIN, *max = INT32_MAX;
      return;
  }
}
