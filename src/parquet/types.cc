/*
 * Maps Parquet physical and converted type enum values to upper-case names, using each value as an
 * index into a fixed table.
 */
#include "parquet/types.h"

namespace parquet {

std::string TypeToString(Type::type t) {
  static const char* const kNames[] = {"BOOLEAN", "INT32",  "INT64",      "INT96",
                                       "FLOAT",   "DOUBLE", "BYTE_ARRAY", "FIXED_LEN_BYTE_ARRAY"};
  // Values outside 0..7 give "UNKNOWN"; either pointer becomes a std::string on return.
  return t >= 0 && t < 8 ? kNames[t] : "UNKNOWN";
}

std::string ConvertedTypeToString(ConvertedType::type t) {
  static const char* const kNames[] = {
      "NONE",       "UTF8",        "MAP",         "MAP_KEY_VALUE",    "LIST",
      "ENUM",       "DECIMAL",     "DATE",        "TIME_MILLIS",      "TIME_MICROS",
      "TIMESTAMP_MILLIS", "TIMESTAMP_MICROS", "UINT_8", "UINT_16",    "UINT_32",
      "UINT_64",    "INT_8",       "INT_16",      "INT_32",           "INT_64",
      "JSON",       "BSON",        "INTERVAL"};
  if (t >= 0 && t <= ConvertedType::INTERVAL) return kNames[t];
  // NA is matched on its own after the table lookup fails; any other value gives "UNKNOWN".
  if (t == ConvertedType::NA) return "NA";
  return "UNKNOWN";
}

}  // namespace parquet
