// ULEB128, the unsigned varint that both Thrift's compact protocol and the
// RLE/bit-packing hybrid's run headers use.
#pragma once

#include <cstdint>
#include <string>

namespace parquet {
namespace internal {

inline void AppendVarint(std::string* out, uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

}  // namespace internal
}  // namespace parquet
