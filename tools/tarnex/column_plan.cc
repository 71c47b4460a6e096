/*
 * Builds, once per export, a conversion plan per column and then turns one field's text into its
 * value with it. PlanColumns pairs the i-th entry of the column map, in the map's key order, with
 * leaf i of the Parquet schema. It looks up each type word with that leaf's unsigned annotation
 * and stores the INT32 bounds and nullability. ConvertField dispatches on the plan's reading to
 * the value_convert.h functions.
 */
#include "column_plan.h"

#include <cstring>
#include <iostream>
#include <utility>

#include "value_convert.h"

namespace {

bool IsUnsignedAnnotation(parquet::ConvertedType::type converted) {
  return converted == parquet::ConvertedType::UINT_8 ||
         converted == parquet::ConvertedType::UINT_16 ||
         converted == parquet::ConvertedType::UINT_32 ||
         converted == parquet::ConvertedType::UINT_64;
}

}  // namespace

bool PlanColumns(const std::map<std::string, std::string> &columns,
                 const parquet::SchemaDescriptor &schema, std::vector<ColumnPlan> *plan) {
  std::vector<ColumnPlan> made;
  int index = 0;
  for (const auto &[name, word] : columns) {
    // Leaf i is taken for the i-th map entry, so the schema must list at least as many leaves as
    // the map, in the map's key order.
    const parquet::ColumnDescriptor *leaf = schema.Column(index++);
    ColumnType type;
    // The sign comes from the leaf itself, so plan and schema agree. A tinyint whose leaf is
    // annotated UINT_8 gets the unsigned reading.
    if (LookupColumnType(word, IsUnsignedAnnotation(leaf->converted_type()), &type)) {
      std::cerr << "column " << name << " has the unsupported type " << word << std::endl;
      return true;
    }
    ColumnPlan column{name, word, type.physical, type.reading};
    if (type.reading == ValueReading::kLeadingInteger) {
      // The bounds follow the looked-up annotation. For example, UINT_8 gives 0..255, so
      // ConvertLeadingInteger refuses "300".
      Int32Range(type.converted, &column.min, &column.max);
    }
    // A leaf with a definition level above zero is optional and can take a null.
    column.optional = leaf->max_definition_level() > 0;
    made.push_back(column);
  }
  *plan = std::move(made);
  return false;
}

bool ConvertField(const ColumnPlan &column, const char *text, FieldValue *out) {
  switch (column.reading) {
    case ValueReading::kLeadingInteger: {
      int64_t value = 0;
      if (ConvertLeadingInteger(text, column.min, column.max, &value)) return true;
      // A UINT_32 value above INT32_MAX is kept as its bits.
      out->i32 = static_cast<int32_t>(static_cast<uint32_t>(value));
      return false;
    }
    case ValueReading::kDate:
      return ConvertDate(text, &out->i32);
    case ValueReading::kTime:
      return ConvertTime(text, &out->i32);
    case ValueReading::kBool:
      out->boolean = ConvertBool(text);
      return false;
    case ValueReading::kFloat:
      return ConvertFloat(text, &out->f32);
    case ValueReading::kDouble:
      return ConvertDouble(text, &out->f64);
    case ValueReading::kInt64:
      return ConvertInt64(text, &out->i64);
    case ValueReading::kUint64: {
      uint64_t value = 0;
      if (ConvertUint64(text, &value)) return true;
      // The bits are kept as they are. 18446744073709551615 is stored as -1, which readers of a
      // UINT_64 leaf read back as the original value.
      out->i64 = static_cast<int64_t>(value);
      return false;
    }
    case ValueReading::kTimestamp:
      return ConvertTimestamp(text, &out->i64);
    case ValueReading::kBytes:
      // The length is taken with strlen, so only the text up to its first zero byte is written.
      out->bytes = parquet::ByteArray(static_cast<uint32_t>(std::strlen(text)),
                                      reinterpret_cast<const uint8_t *>(text));
      return false;
  }
  // Reached only for a reading outside the enumerators handled above.
  return true;
}
