// Page compression with the codecs the Parquet format and Arrow 15 accept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "parquet/types.h"

namespace parquet {
namespace compression {

class Codec {
 public:
  virtual ~Codec() = default;
  // Replaces `out` with the compressed form of `input`; `out` keeps its capacity
  // between pages so that steady-state compression does not allocate.
  virtual void Compress(std::string_view input, std::string* out) = 0;
};

// nullptr for UNCOMPRESSED; throws ParquetException for a codec that Parquet
// files cannot carry (LZ4_FRAME, LZO, BZ2).
std::unique_ptr<Codec> MakeCodec(Compression::type codec);

// The file format's CompressionCodec value of an accepted codec.
int32_t ThriftCodec(Compression::type codec);

}  // namespace compression
}  // namespace parquet
