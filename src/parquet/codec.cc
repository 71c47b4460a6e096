/*
 * Compresses one Parquet page at a time into a caller-owned string. Each codec sizes the output to
 * its library's worst-case bound, compresses in one call, then shrinks the string to the bytes
 * produced, throwing ParquetException on failure. The gzip and zstd codecs create a library
 * context in the constructor, free it in the destructor, and reuse it for every page. MakeCodec
 * first rejects codecs the format cannot carry, then builds the matching class. ThriftCodec gives
 * the number each codec is recorded under in the file metadata.
 */
#include "codec.h"

#include <brotli/encode.h>
#include <lz4.h>
#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include "parquet/exception.h"

namespace parquet {
namespace compression {

namespace {

class SnappyCodec : public Codec {
 public:
  // RawCompress writes at most MaxCompressedLength bytes and reports the real length, which the
  // second resize keeps.
  void Compress(std::string_view input, std::string* out) override {
    out->resize(snappy::MaxCompressedLength(input.size()));
    size_t length = 0;
    snappy::RawCompress(input.data(), input.size(), out->data(), &length);
    out->resize(length);
  }
};

// A complete gzip member (header, deflate stream, CRC32 and size trailer); raw zlib
// or deflate streams are refused by readers in a GZIP page.
class GzipCodec : public Codec {
 public:
  GzipCodec() {
    // zlib treats 16 added to the window bits (15 being the largest window) as a request for the
    // gzip header and trailer.
    constexpr int kGzipWindowBits = 15 + 16;
    // Arrow passes its configured level (9) as the memory level and keeps zlib's
    // default compression level; doing the same gives files of the same size.
    constexpr int kMemLevel = 9;
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      throw ParquetException("zlib deflate failed to initialize");
    }
  }
  ~GzipCodec() override { deflateEnd(&stream_); }

  void Compress(std::string_view input, std::string* out) override {
    // Every page starts from a reset stream, so each is a whole gzip member and nothing carries
    // over from the previous page.
    if (deflateReset(&stream_) != Z_OK) throw ParquetException("zlib deflate reset failed");
    // With deflateBound bytes of room, a single Z_FINISH call must end the stream; any other
    // result than Z_STREAM_END is treated as failure.
    out->resize(deflateBound(&stream_, input.size()));
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out->data());
    stream_.avail_out = static_cast<uInt>(out->size());
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) {
      throw ParquetException("zlib deflate failed: ", stream_.msg ? stream_.msg : "(unknown)");
    }
    // total_out counts from the last reset, so it is this page's compressed length.
    out->resize(stream_.total_out);
  }

 private:
  z_stream stream_{};
};

class BrotliCodec : public Codec {
 public:
  void Compress(std::string_view input, std::string* out) override {
    constexpr int kQuality = 8;
    size_t length = BrotliEncoderMaxCompressedSize(input.size());
    if (length == 0) length = input.size() + 1024;  // beyond brotli's own bound
    out->resize(length);
    // length goes in as the room in `out` and comes back as the number of bytes written.
    if (!BrotliEncoderCompress(kQuality, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, input.size(),
                               reinterpret_cast<const uint8_t*>(input.data()), &length,
                               reinterpret_cast<uint8_t*>(out->data()))) {
      throw ParquetException("Brotli compression failure.");
    }
    out->resize(length);
  }
};

class ZstdCodec : public Codec {
 public:
  ZstdCodec() : context_(ZSTD_createCCtx()) {
    if (!context_) throw ParquetException("ZSTD context allocation failed");
  }
  ~ZstdCodec() override { ZSTD_freeCCtx(context_); }

  void Compress(std::string_view input, std::string* out) override {
    // Level 1 is zstd's fastest regular level; the context is reused across pages.
    constexpr int kLevel = 1;
    out->resize(ZSTD_compressBound(input.size()));
    size_t length =
        ZSTD_compressCCtx(context_, out->data(), out->size(), input.data(), input.size(), kLevel);
    if (ZSTD_isError(length))
      throw ParquetException("ZSTD compression failed: ", ZSTD_getErrorName(length));
    out->resize(length);
  }

 private:
  ZSTD_CCtx* context_;
};

int CompressLz4Block(std::string_view input, char* dest, int capacity) {
  int length = LZ4_compress_default(input.data(), dest, static_cast<int>(input.size()), capacity);
  // LZ4_compress_default returns 0 when the output does not fit, which becomes an exception.
  if (length <= 0) throw ParquetException("Lz4 compression failure.");
  return length;
}

// One bare LZ4 block (Parquet's LZ4_RAW).
class Lz4RawCodec : public Codec {
 public:
  void Compress(std::string_view input, std::string* out) override {
    out->resize(LZ4_compressBound(static_cast<int>(input.size())));
    out->resize(CompressLz4Block(input, out->data(), static_cast<int>(out->size())));
  }
};

// One Hadoop frame per page: big-endian uncompressed and compressed lengths, then the block.
class Lz4HadoopCodec : public Codec {
 public:
  void Compress(std::string_view input, std::string* out) override {
    constexpr int kPrefixLength = 8;
    // The block is compressed into the space after the 8 prefix bytes, because both lengths are
    // only known once it is done.
    out->resize(kPrefixLength + LZ4_compressBound(static_cast<int>(input.size())));
    int length = CompressLz4Block(input, out->data() + kPrefixLength,
                                  static_cast<int>(out->size()) - kPrefixLength);
    PutBigEndian32(static_cast<uint32_t>(input.size()), out->data());
    PutBigEndian32(static_cast<uint32_t>(length), out->data() + 4);
    out->resize(kPrefixLength + length);
  }

 private:
  static void PutBigEndian32(uint32_t value, char* dest) {
    // Most significant byte first: 258 is written as 00 00 01 02.
    for (int i = 3; i >= 0; --i) {
      dest[i] = static_cast<char>(value & 0xFF);
      value >>= 8;
    }
  }
};

void CheckSupported(Compression::type codec) {
  // UNCOMPRESSED passes this check, and MakeCodec then returns nullptr for it.
  switch (codec) {
    case Compression::UNCOMPRESSED:
    case Compression::SNAPPY:
    case Compression::GZIP:
    case Compression::BROTLI:
    case Compression::ZSTD:
    case Compression::LZ4:
    case Compression::LZ4_HADOOP:
      return;
    case Compression::LZO:
      throw ParquetException(
          "While LZO compression is supported by the Parquet format in general, it is currently "
          "not supported by the C++ implementation.");
    // Every codec not listed above is refused, with its name in the message.
    default:
      throw ParquetException("Codec type ", ::arrow::util::Codec::GetCodecAsString(codec),
                             " not supported in Parquet format");
  }
}

}  // namespace

std::unique_ptr<Codec> MakeCodec(Compression::type codec) {
  CheckSupported(codec);
  switch (codec) {
    case Compression::SNAPPY:
      return std::make_unique<SnappyCodec>();
    case Compression::GZIP:
      return std::make_unique<GzipCodec>();
    case Compression::BROTLI:
      return std::make_unique<BrotliCodec>();
    case Compression::ZSTD:
      return std::make_unique<ZstdCodec>();
    case Compression::LZ4:
      return std::make_unique<Lz4RawCodec>();
    case Compression::LZ4_HADOOP:
      return std::make_unique<Lz4HadoopCodec>();
    // After CheckSupported, only UNCOMPRESSED gets here.
    default:
      return nullptr;
  }
}

int32_t ThriftCodec(Compression::type codec) {
  switch (codec) {
    case Compression::SNAPPY:
      return 1;
    case Compression::GZIP:
      return 2;
    case Compression::BROTLI:
      return 4;
    case Compression::LZ4_HADOOP:
      return 5;  // the format's deprecated, Hadoop-framed LZ4
    case Compression::ZSTD:
      return 6;
    case Compression::LZ4:
      return 7;  // LZ4_RAW
    default:
      // UNCOMPRESSED and every codec not listed map to 0.
      return 0;
  }
}

}  // namespace compression
}  // namespace parquet
