// The Parquet footer and page-header structs as this writer fills them, and their
// Thrift compact serialization.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parquet/platform.h"
#include "parquet/schema.h"

namespace parquet {
namespace format {

// Wire values of the file format (not the C++ enums).
enum PageType : int32_t { DATA_PAGE = 0, DICTIONARY_PAGE = 2 };

struct Statistics {
  std::optional<std::string> max;  // deprecated form, signed sort order only
  std::optional<std::string> min;
  std::optional<int64_t> null_count;
  std::optional<std::string> max_value;
  std::optional<std::string> min_value;
};

struct DataPageHeader {
  int32_t num_values = 0;
  int32_t encoding = 0;
  Statistics statistics;  // always present, possibly empty
};

struct DictionaryPageHeader {
  int32_t num_values = 0;
  int32_t encoding = 0;
};

struct PageHeader {
  PageType type = DATA_PAGE;
  int32_t uncompressed_page_size = 0;
  int32_t compressed_page_size = 0;
  DataPageHeader data_page_header;              // when type is DATA_PAGE
  DictionaryPageHeader dictionary_page_header;  // when type is DICTIONARY_PAGE
};

struct PageEncodingStats {
  PageType page_type;
  int32_t encoding;
  int32_t count;
};

struct ColumnMetaData {
  int32_t type = 0;
  std::vector<int32_t> encodings;
  std::vector<std::string> path_in_schema;
  int32_t codec = 0;
  int64_t num_values = 0;
  int64_t total_uncompressed_size = 0;
  int64_t total_compressed_size = 0;
  int64_t data_page_offset = 0;
  std::optional<int64_t> dictionary_page_offset;
  std::optional<Statistics> statistics;
  std::vector<PageEncodingStats> encoding_stats;
};

struct ColumnChunk {
  int64_t file_offset = 0;
  ColumnMetaData meta_data;
};

struct RowGroup {
  std::vector<ColumnChunk> columns;
  int64_t total_byte_size = 0;
  int64_t num_rows = 0;
  int64_t file_offset = 0;
  int64_t total_compressed_size = 0;
  std::optional<int16_t> ordinal;
};

struct FileMetaData {
  const SchemaDescriptor* schema = nullptr;
  int64_t num_rows = 0;
  std::vector<RowGroup> row_groups;
  std::shared_ptr<const KeyValueMetadata> key_value_metadata;
  std::string created_by;
};

void AppendPageHeader(const PageHeader& header, std::string* out);
void AppendColumnChunk(const ColumnChunk& chunk, std::string* out);
void AppendFileMetaData(const FileMetaData& metadata, std::string* out);

}  // namespace format
}  // namespace parquet
