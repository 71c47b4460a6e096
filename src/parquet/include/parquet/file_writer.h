// File writer and its row groups.
#pragma once

#include <cstdint>
#include <memory>

#include "parquet/column_writer.h"
#include "parquet/platform.h"
#include "parquet/properties.h"
#include "parquet/schema.h"

namespace parquet {

class RowGroupWriter {
 public:
  struct Contents {
    virtual ~Contents() = default;
    virtual int num_columns() const = 0;
    virtual int64_t num_rows() const = 0;
    virtual ColumnWriter* column(int i) = 0;
    virtual int64_t total_bytes_written() const = 0;
    virtual int64_t total_compressed_bytes() const = 0;
    virtual int64_t total_compressed_bytes_written() const = 0;
    virtual bool buffered() const = 0;
    virtual void Close() = 0;
  };

  explicit RowGroupWriter(std::unique_ptr<Contents> contents);

  // Writes the row group's columns to the file; calling it again does nothing.
  void Close();
  // Column i of a buffered row group, or nullptr when i is out of range.
  ColumnWriter* column(int i);
  int num_columns() const;
  int64_t num_rows() const;
  int64_t total_bytes_written() const;
  int64_t total_compressed_bytes() const;
  int64_t total_compressed_bytes_written() const;
  bool buffered() const;

 private:
  std::unique_ptr<Contents> contents_;
};

class ParquetFileWriter {
 public:
  struct Contents {
    virtual ~Contents() = default;
    virtual void Close() = 0;
    virtual RowGroupWriter* AppendBufferedRowGroup() = 0;
    virtual int64_t num_rows() const = 0;
    virtual int num_row_groups() const = 0;
    virtual const SchemaDescriptor* schema() const = 0;
    virtual const std::shared_ptr<WriterProperties>& properties() const = 0;
    virtual const std::shared_ptr<const KeyValueMetadata>& key_value_metadata() const = 0;
  };

  ParquetFileWriter();
  // Closes the file if the caller has not; errors are swallowed here.
  ~ParquetFileWriter();

  // Writes the leading magic at once. Throws ParquetException when the sink fails.
  static std::unique_ptr<ParquetFileWriter> Open(
      std::shared_ptr<::arrow::io::OutputStream> sink, std::shared_ptr<schema::GroupNode> schema,
      std::shared_ptr<WriterProperties> properties = default_writer_properties(),
      std::shared_ptr<const KeyValueMetadata> key_value_metadata = NULLPTR);

  void Open(std::unique_ptr<Contents> contents);
  // Closes the open row group and writes the footer; leaves the sink open.
  void Close();

  // Closes the previous row group and starts one that is held in memory until closed.
  // Throws ParquetException for a codec the Parquet format does not take.
  RowGroupWriter* AppendBufferedRowGroup();

  int num_columns() const;
  int64_t num_rows() const;
  int num_row_groups() const;
  const SchemaDescriptor* schema() const;
  const ColumnDescriptor* descr(int i) const;
  const std::shared_ptr<WriterProperties>& properties() const;
  const std::shared_ptr<const KeyValueMetadata>& key_value_metadata() const;

 private:
  std::unique_ptr<Contents> contents_;
};

}  // namespace parquet
