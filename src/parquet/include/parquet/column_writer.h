// Writers of one column chunk; obtain the typed one by static_cast from ColumnWriter*.
#pragma once

#include <cstdint>

#include "parquet/platform.h"
#include "parquet/properties.h"
#include "parquet/schema.h"
#include "parquet/types.h"

namespace parquet {

class ColumnWriter {
 public:
  virtual ~ColumnWriter() = default;

  // Flushes the last page and the chunk; returns total_bytes_written().
  virtual int64_t Close() = 0;
  virtual Type::type type() const = 0;
  virtual const ColumnDescriptor* descr() const = 0;
  virtual int64_t rows_written() const = 0;
  // Compressed bytes of the pages held back until the dictionary page is written,
  // plus a fixed allowance per page for its header.
  virtual int64_t total_compressed_bytes() const = 0;
  // Uncompressed body plus header bytes of the pages already handed on.
  virtual int64_t total_bytes_written() const = 0;
  virtual int64_t total_compressed_bytes_written() const = 0;
  // Bytes the encoder expects the values of the page being filled to take.
  virtual int64_t estimated_buffered_value_bytes() const = 0;
  virtual const WriterProperties* properties() = 0;
};

template <typename DType>
class TypedColumnWriter : public ColumnWriter {
 public:
  using T = typename DType::c_type;

  // `num_values` counts levels; `values` holds only the present (non-null) values,
  // densely. Returns how many values were taken from `values`.
  virtual int64_t WriteBatch(int64_t num_values, const int16_t* def_levels,
                             const int16_t* rep_levels, const T* values) = 0;
  virtual int64_t EstimatedBufferedValueBytes() const = 0;
};

using BoolWriter = TypedColumnWriter<BooleanType>;
using Int32Writer = TypedColumnWriter<Int32Type>;
using Int64Writer = TypedColumnWriter<Int64Type>;
using FloatWriter = TypedColumnWriter<FloatType>;
using DoubleWriter = TypedColumnWriter<DoubleType>;
using ByteArrayWriter = TypedColumnWriter<ByteArrayType>;

}  // namespace parquet
