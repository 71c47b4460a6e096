// The column writers of buffered row groups.
#pragma once

#include <memory>

#include "format_metadata.h"
#include "parquet/column_writer.h"

namespace parquet {
namespace internal {

// Arrow counts each page it holds back (until the dictionary page is written) with
// the in-memory size of its page-header object, about this many bytes; the export's
// row-group cut only depends on its order of magnitude.
constexpr int64_t kHeldPageHeaderAllowance = 448;

// A writer of one column that keeps its whole chunk in memory; Close() appends the
// pages and a copy of the chunk metadata to the sink and fills the chunk given to
// StartChunk. One writer serves the column in every row group of a file, so that its
// dictionary's hash table and its buffers keep the size they grew to instead of
// growing again (and being touched for the first time) in each row group.
class BufferedChunkWriter {
 public:
  virtual ~BufferedChunkWriter() = default;
  // The writer as the API hands it out.
  virtual ColumnWriter* column_writer() = 0;
  // Starts the next chunk; must be called before the first write and after each Close.
  virtual void StartChunk(format::ColumnChunk* chunk) = 0;
};

// Throws ParquetException for a codec the format does not take or a physical type
// this writer does not handle.
std::unique_ptr<BufferedChunkWriter> MakeBufferedColumnWriter(
    const ColumnDescriptor* descr, const WriterProperties* properties,
    std::shared_ptr<ArrowOutputStream> sink);

}  // namespace internal
}  // namespace parquet
