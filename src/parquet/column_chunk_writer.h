// Construction of the column writers of a buffered row group.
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

// A writer that keeps its whole chunk in memory; Close() appends the pages and a copy
// of the chunk metadata to `sink` and fills `*chunk`. Throws ParquetException for a
// codec the format does not take or a physical type this writer does not handle.
std::unique_ptr<ColumnWriter> MakeBufferedColumnWriter(const ColumnDescriptor* descr,
                                                       const WriterProperties* properties,
                                                       std::shared_ptr<ArrowOutputStream> sink,
                                                       format::ColumnChunk* chunk);

}  // namespace internal
}  // namespace parquet
