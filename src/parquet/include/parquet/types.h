// Physical, converted and repetition types, and the value types of the column writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "parquet/platform.h"

namespace parquet {

// The numbering of these enums is the one of the C++ library, not of the file format.
struct Type {
  enum type {
    BOOLEAN = 0,
    INT32 = 1,
    INT64 = 2,
    INT96 = 3,
    FLOAT = 4,
    DOUBLE = 5,
    BYTE_ARRAY = 6,
    FIXED_LEN_BYTE_ARRAY = 7,
    UNDEFINED = 8,
  };
};

// NONE means no annotation. Entries count up from 1, so INTERVAL is 22, and 23 and 24 are unused
// before NA.
struct ConvertedType {
  enum type {
    NONE = 0,
    UTF8,
    MAP,
    MAP_KEY_VALUE,
    LIST,
    ENUM,
    DECIMAL,
    DATE,
    TIME_MILLIS,
    TIME_MICROS,
    TIMESTAMP_MILLIS,
    TIMESTAMP_MICROS,
    UINT_8,
    UINT_16,
    UINT_32,
    UINT_64,
    INT_8,
    INT_16,
    INT_32,
    INT_64,
    JSON,
    BSON,
    INTERVAL,
    NA = 25,
    UNDEFINED = 26,
  };
};

struct Repetition {
  // BuildTree adds one definition level for OPTIONAL, one definition and one repetition level for
  // REPEATED, and none for REQUIRED.
  enum type { REQUIRED = 0, OPTIONAL = 1, REPEATED = 2, UNDEFINED = 3 };
};

struct Encoding {
  enum type {
    PLAIN = 0,
    PLAIN_DICTIONARY = 2,
    RLE = 3,
    BIT_PACKED = 4,
    DELTA_BINARY_PACKED = 5,
    DELTA_LENGTH_BYTE_ARRAY = 6,
    DELTA_BYTE_ARRAY = 7,
    RLE_DICTIONARY = 8,
    BYTE_STREAM_SPLIT = 9,
    UNDEFINED = 10,
    UNKNOWN = 999,
  };
};

struct ParquetVersion {
  // PARQUET_2_LATEST has the same value as PARQUET_2_6.
  enum type : int { PARQUET_1_0, PARQUET_2_0, PARQUET_2_4, PARQUET_2_6, PARQUET_2_LATEST = PARQUET_2_6 };
};

enum class ParquetDataPageVersion { V1, V2 };

struct SortOrder {
  // The value PrimitiveNode::sort_order returns for a column.
  enum type { SIGNED, UNSIGNED, UNKNOWN };
};

// Unset columns carry isset false with scale and precision of -1.
struct DecimalMetadata {
  bool isset;
  int32_t scale;
  int32_t precision;
};

using Compression = ::arrow::Compression;

// Does not own its bytes: `ptr` must stay valid for as long as the value is used.
struct ByteArray {
  ByteArray() : len(0), ptr(nullptr) {}
  ByteArray(uint32_t len, const uint8_t* ptr) : len(len), ptr(ptr) {}
  // Keeps the view's data pointer, so a ByteArray made from a temporary string dangles once that
  // string is destroyed.
  ByteArray(std::string_view view)  // NOLINT: implicit like Arrow's
      : len(static_cast<uint32_t>(view.size())),
        ptr(reinterpret_cast<const uint8_t*>(view.data())) {}
  explicit operator std::string_view() const {
    return std::string_view(reinterpret_cast<const char*>(ptr), len);
  }

  uint32_t len;
  const uint8_t* ptr;
};

inline bool operator==(const ByteArray& left, const ByteArray& right) {
  // Compares contents, not pointers. Two empty arrays are equal even if both pointers are null,
  // because memcmp is skipped when the length is 0.
  return left.len == right.len && (left.len == 0 || std::memcmp(left.ptr, right.ptr, left.len) == 0);
}
inline bool operator!=(const ByteArray& left, const ByteArray& right) { return !(left == right); }

struct FixedLenByteArray {
  FixedLenByteArray() : ptr(nullptr) {}
  // Carries no length; the byte count comes from the column's type_length.
  explicit FixedLenByteArray(const uint8_t* ptr) : ptr(ptr) {}
  const uint8_t* ptr;
};
using FLBA = FixedLenByteArray;

struct Int96 {
  // Three 32-bit words, 12 bytes, which matches its value_byte_size.
  uint32_t value[3];
};

// The primary template is empty, so any type without a specialisation, such as UNDEFINED, has no
// value_type and PhysicalType<UNDEFINED>::c_type does not compile.
template <Type::type TYPE>
struct type_traits {};
template <>
struct type_traits<Type::BOOLEAN> {
  using value_type = bool;
  static constexpr int value_byte_size = 1;
};
template <>
struct type_traits<Type::INT32> {
  using value_type = int32_t;
  static constexpr int value_byte_size = 4;
};
template <>
struct type_traits<Type::INT64> {
  using value_type = int64_t;
  static constexpr int value_byte_size = 8;
};
template <>
struct type_traits<Type::INT96> {
  using value_type = Int96;
  static constexpr int value_byte_size = 12;
};
template <>
struct type_traits<Type::FLOAT> {
  using value_type = float;
  static constexpr int value_byte_size = 4;
};
template <>
struct type_traits<Type::DOUBLE> {
  using value_type = double;
  static constexpr int value_byte_size = 8;
};
template <>
struct type_traits<Type::BYTE_ARRAY> {
  using value_type = ByteArray;
  // The size of the view struct, not the size of the data it points to.
  static constexpr int value_byte_size = sizeof(ByteArray);
};
template <>
struct type_traits<Type::FIXED_LEN_BYTE_ARRAY> {
  using value_type = FixedLenByteArray;
  static constexpr int value_byte_size = sizeof(FixedLenByteArray);
};

// Maps a physical type enum to its C++ value type at compile time, for code templated on the
// column type.
template <Type::type TYPE>
struct PhysicalType {
  using c_type = typename type_traits<TYPE>::value_type;
  static constexpr Type::type type_num = TYPE;
};

using BooleanType = PhysicalType<Type::BOOLEAN>;
using Int32Type = PhysicalType<Type::INT32>;
using Int64Type = PhysicalType<Type::INT64>;
using Int96Type = PhysicalType<Type::INT96>;
using FloatType = PhysicalType<Type::FLOAT>;
using DoubleType = PhysicalType<Type::DOUBLE>;
using ByteArrayType = PhysicalType<Type::BYTE_ARRAY>;
using FLBAType = PhysicalType<Type::FIXED_LEN_BYTE_ARRAY>;

std::string TypeToString(Type::type t);
std::string ConvertedTypeToString(ConvertedType::type t);

}  // namespace parquet
