// Writer settings; every one defaults to what Arrow 15 uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "parquet/platform.h"
#include "parquet/schema.h"
#include "parquet/types.h"

namespace parquet {

// 1 MiB, used both as the data page size and as the dictionary page limit below.
constexpr int64_t kDefaultDataPageSize = 1024 * 1024;
constexpr bool DEFAULT_IS_DICTIONARY_ENABLED = true;
constexpr int64_t DEFAULT_DICTIONARY_PAGE_SIZE_LIMIT = kDefaultDataPageSize;
constexpr int64_t DEFAULT_WRITE_BATCH_SIZE = 1024;
constexpr int64_t DEFAULT_MAX_ROW_GROUP_LENGTH = 1024 * 1024;
constexpr bool DEFAULT_ARE_STATISTICS_ENABLED = true;
constexpr int64_t DEFAULT_MAX_STATISTICS_SIZE = 4096;
constexpr Compression::type DEFAULT_COMPRESSION_TYPE = Compression::UNCOMPRESSED;
constexpr char DEFAULT_CREATED_BY[] = "parquet-cpp-arrow version 15.0.0";

// Built only through Builder, since the constructor is private and Builder is a friend; build()
// hands the result out as a shared_ptr.
class WriterProperties {
 public:
  class Builder {
   public:
    Builder();

    // Codec of every column without one of its own.
    Builder* compression(Compression::type codec);
    // Per-column codecs are kept in a map keyed by path string, apart from the default codec used
    // for every other column.
    Builder* compression(const std::string& path, Compression::type codec);
    Builder* compression(const std::shared_ptr<schema::ColumnPath>& path,
                         Compression::type codec);
    Builder* enable_dictionary();
    Builder* disable_dictionary();
    Builder* data_pagesize(int64_t pg_size);
    Builder* dictionary_pagesize_limit(int64_t dictionary_psize_limit);
    Builder* write_batch_size(int64_t write_batch_size);
    Builder* max_row_group_length(int64_t max_row_group_length);
    Builder* created_by(const std::string& created_by);
    Builder* enable_statistics();
    Builder* disable_statistics();
    Builder* max_statistics_size(size_t max_stats_sz);

    std::shared_ptr<WriterProperties> build();

   private:
    // The builder keeps its own copy of every setting, separate from the fields of the
    // WriterProperties it builds.
    Compression::type default_codec_;
    std::unordered_map<std::string, Compression::type> codecs_;
    bool dictionary_enabled_;
    int64_t pagesize_;
    int64_t dictionary_pagesize_limit_;
    int64_t write_batch_size_;
    int64_t max_row_group_length_;
    std::string created_by_;
    bool statistics_enabled_;
    size_t max_statistics_size_;
  };

  // The format version, data page version and both dictionary encodings are fixed here; the
  // builder has no setter for any of them.
  ParquetVersion::type version() const { return ParquetVersion::PARQUET_2_6; }
  ParquetDataPageVersion data_page_version() const { return ParquetDataPageVersion::V1; }
  int64_t data_pagesize() const { return pagesize_; }
  int64_t dictionary_pagesize_limit() const { return dictionary_pagesize_limit_; }
  int64_t write_batch_size() const { return write_batch_size_; }
  int64_t max_row_group_length() const { return max_row_group_length_; }
  const std::string& created_by() const { return created_by_; }
  Encoding::type dictionary_index_encoding() const { return Encoding::RLE_DICTIONARY; }
  Encoding::type dictionary_page_encoding() const { return Encoding::PLAIN; }

  // Answers per column path; codecs_ holds the per-column codecs and default_codec_ the rest.
  Compression::type compression(const std::shared_ptr<schema::ColumnPath>& path) const;
  bool dictionary_enabled(const std::shared_ptr<schema::ColumnPath>& path) const;
  bool statistics_enabled(const std::shared_ptr<schema::ColumnPath>& path) const;
  size_t max_statistics_size(const std::shared_ptr<schema::ColumnPath>& path) const;

 private:
  friend class Builder;
  WriterProperties() = default;

  // Each default repeats the matching constant above, so a WriterProperties is fully set even
  // before the builder fills it.
  Compression::type default_codec_ = DEFAULT_COMPRESSION_TYPE;
  std::unordered_map<std::string, Compression::type> codecs_;
  bool dictionary_enabled_ = DEFAULT_IS_DICTIONARY_ENABLED;
  int64_t pagesize_ = kDefaultDataPageSize;
  int64_t dictionary_pagesize_limit_ = DEFAULT_DICTIONARY_PAGE_SIZE_LIMIT;
  int64_t write_batch_size_ = DEFAULT_WRITE_BATCH_SIZE;
  int64_t max_row_group_length_ = DEFAULT_MAX_ROW_GROUP_LENGTH;
  std::string created_by_ = DEFAULT_CREATED_BY;
  bool statistics_enabled_ = DEFAULT_ARE_STATISTICS_ENABLED;
  size_t max_statistics_size_ = DEFAULT_MAX_STATISTICS_SIZE;
};

std::shared_ptr<WriterProperties> default_writer_properties();

}  // namespace parquet
