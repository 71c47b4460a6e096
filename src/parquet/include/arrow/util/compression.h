// Codec identifiers shared by Arrow's compression layer and the Parquet writer.
#pragma once

#include <limits>
#include <string>

namespace arrow {

struct Compression {
  enum type {
    UNCOMPRESSED = 0,
    SNAPPY = 1,
    GZIP = 2,
    BROTLI = 3,
    ZSTD = 4,
    LZ4 = 5,
    LZ4_FRAME = 6,
    LZO = 7,
    BZ2 = 8,
    LZ4_HADOOP = 9,
  };
};

namespace util {

// Marks "use the codec's own default level".
constexpr int kUseDefaultCompressionLevel = std::numeric_limits<int>::min();

class Codec {
 public:
  // The lower-case name Arrow gives each codec ("snappy", "lz4_raw", ...).
  static const std::string& GetCodecAsString(Compression::type t);
};

}  // namespace util
}  // namespace arrow
