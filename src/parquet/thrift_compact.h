// Thrift compact protocol, write side only: the encoding of every Parquet metadata struct.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parquet {
namespace thrift {

enum class FieldType : uint8_t {
  kBoolTrue = 1,
  kBoolFalse = 2,
  kI8 = 3,
  kI16 = 4,
  kI32 = 5,
  kI64 = 6,
  kDouble = 7,
  kBinary = 8,
  kList = 9,
  kSet = 10,
  kMap = 11,
  kStruct = 12,
};

// Appends to a caller-owned buffer. Fields must be written in ascending id order
// within a struct, which is the order every Parquet struct declares them in.
class CompactWriter {
 public:
  explicit CompactWriter(std::string* out) : out_(out) {}

  void I32Field(int16_t id, int32_t value);
  void I64Field(int16_t id, int64_t value);
  void I16Field(int16_t id, int16_t value);
  void I8Field(int16_t id, int8_t value);
  void BoolField(int16_t id, bool value);
  void BinaryField(int16_t id, std::string_view value);
  // An empty struct (a union member without fields, such as StringType).
  void EmptyStructField(int16_t id);

  // A nested struct: BeginStruct, its fields, EndStruct.
  void BeginStruct(int16_t id);
  void EndStruct();

  // A list field: header here, then `size` elements written with the element
  // functions below (structs as BeginListStruct/EndStruct).
  void ListField(int16_t id, FieldType element_type, size_t size);
  void I32Element(int32_t value);
  void BinaryElement(std::string_view value);
  void BeginListStruct();

  // Ends the outermost struct (the whole message).
  void Stop();

 private:
  void FieldHeader(int16_t id, FieldType type);
  void Varint(uint64_t value);
  void ZigZag(int64_t value);

  std::string* out_;
  int16_t last_id_ = 0;
  std::vector<int16_t> saved_ids_;
};

}  // namespace thrift
}  // namespace parquet
