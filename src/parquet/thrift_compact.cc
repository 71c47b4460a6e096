/*
 * Writes Thrift compact protocol into a string the caller owns. Each field header stores its id as
 * a delta from the previous field's id, which last_id_ tracks within the current struct.
 * BeginStruct and BeginListStruct push that id onto saved_ids_ and restart at 0, and EndStruct
 * writes the stop byte and restores it, so each begin needs exactly one EndStruct. Integers are
 * zigzag-encoded, then written as ULEB128 varints.
 */
#include "thrift_compact.h"

#include "varint.h"

namespace parquet {
namespace thrift {

void CompactWriter::Varint(uint64_t value) { internal::AppendVarint(out_, value); }

void CompactWriter::ZigZag(int64_t value) {
  // Interleaves signs so small magnitudes stay short: 0→0, -1→1, 1→2, -2→3, because value>>63 is
  // all one bits for a negative value.
  Varint((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}

void CompactWriter::FieldHeader(int16_t id, FieldType type) {
  int delta = id - last_id_;
  // A delta of 1..15 fits in the high nibble, so field 3 after field 1 as i32 gives (2<<4)|5 =
  // 0x25; a larger or non-positive delta writes the type byte and then the zigzag id.
  if (delta > 0 && delta <= 15) {
    out_->push_back(static_cast<char>((delta << 4) | static_cast<uint8_t>(type)));
  } else {
    out_->push_back(static_cast<char>(type));
    ZigZag(id);
  }
  last_id_ = id;
}

void CompactWriter::I32Field(int16_t id, int32_t value) {
  FieldHeader(id, FieldType::kI32);
  ZigZag(value);
}

void CompactWriter::I64Field(int16_t id, int64_t value) {
  FieldHeader(id, FieldType::kI64);
  ZigZag(value);
}

void CompactWriter::I16Field(int16_t id, int16_t value) {
  FieldHeader(id, FieldType::kI16);
  ZigZag(value);
}

void CompactWriter::I8Field(int16_t id, int8_t value) {
  FieldHeader(id, FieldType::kI8);
  out_->push_back(static_cast<char>(value));
}

void CompactWriter::BoolField(int16_t id, bool value) {
  // A boolean's value lives in the header's type nibble, so no value byte follows.
  FieldHeader(id, value ? FieldType::kBoolTrue : FieldType::kBoolFalse);
}

void CompactWriter::BinaryField(int16_t id, std::string_view value) {
  FieldHeader(id, FieldType::kBinary);
  BinaryElement(value);
}

void CompactWriter::EmptyStructField(int16_t id) {
  BeginStruct(id);
  EndStruct();
}

void CompactWriter::BeginStruct(int16_t id) {
  FieldHeader(id, FieldType::kStruct);
  BeginListStruct();
}

void CompactWriter::BeginListStruct() {
  saved_ids_.push_back(last_id_);
  last_id_ = 0;
}

void CompactWriter::EndStruct() {
  // The zero byte is the stop field that ends the struct.
  out_->push_back(0);
  last_id_ = saved_ids_.back();
  saved_ids_.pop_back();
}

void CompactWriter::ListField(int16_t id, FieldType element_type, size_t size) {
  FieldHeader(id, FieldType::kList);
  // Up to 14 elements fit in the high nibble; nibble 0xF means a varint size follows, so 20 i32
  // elements give 0xF5 then 0x14.
  if (size <= 14) {
    out_->push_back(static_cast<char>((size << 4) | static_cast<uint8_t>(element_type)));
  } else {
    out_->push_back(static_cast<char>(0xF0 | static_cast<uint8_t>(element_type)));
    Varint(size);
  }
}

void CompactWriter::I32Element(int32_t value) { ZigZag(value); }

void CompactWriter::BinaryElement(std::string_view value) {
  Varint(value.size());
  out_->append(value.data(), value.size());
}

void CompactWriter::Stop() { out_->push_back(0); }

}  // namespace thrift
}  // namespace parquet
