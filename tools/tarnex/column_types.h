#ifndef TOOLS_TARNEX_COLUMN_TYPES_H_
#define TOOLS_TARNEX_COLUMN_TYPES_H_

// The one type table of the export: for each DATA_TYPE word of the storage
// node, the Parquet types of its leaf and how the compute node's text of one
// of its values is read.

#include <cstdint>
#include <string>

#include "parquet/types.h"

// How the text of a field becomes the value of its column's physical type
// (the functions of value_convert.h).
enum class ValueReading {
  kLeadingInteger,  // INT32, within the range of the leaf's annotation
  kDate,
  kTime,
  kBool,
  kFloat,
  kDouble,
  kInt64,
  kUint64,  // INT64 annotated UINT_64: the value's bits
  kTimestamp,
  kBytes,
};

struct ColumnType {
  parquet::Type::type physical;
  parquet::ConvertedType::type converted;
  ValueReading reading;
};

// The type of a DATA_TYPE word. `is_unsigned` (the storage node's column type
// says "unsigned") gives the integer words their unsigned annotation, so that
// readers see 200 in a tinyint unsigned column, not -56; other words ignore
// it. True, with `type` untouched, for a word outside the table.
bool LookupColumnType(const std::string &word, bool is_unsigned, ColumnType *type);

// The values an INT32 leaf with annotation `converted` holds exactly.
void Int32Range(parquet::ConvertedType::type converted, int64_t *min, int64_t *max);

#endif  // TOOLS_TARNEX_COLUMN_TYPES_H_
