#include "parquet/file_writer.h"

#include "parquet/exception.h"

namespace parquet {

RowGroupWriter::RowGroupWriter(std::unique_ptr<Contents> contents)
    : contents_(std::move(contents)) {}

void RowGroupWriter::Close() { contents_->Close(); }

ColumnWriter* RowGroupWriter::column(int i) { return contents_->column(i); }

int RowGroupWriter::num_columns() const { return contents_->num_columns(); }

int64_t RowGroupWriter::num_rows() const { return contents_->num_rows(); }

int64_t RowGroupWriter::total_bytes_written() const { return contents_->total_bytes_written(); }

int64_t RowGroupWriter::total_compressed_bytes() const {
  return contents_->total_compressed_bytes();
}

int64_t RowGroupWriter::total_compressed_bytes_written() const {
  return contents_->total_compressed_bytes_written();
}

bool RowGroupWriter::buffered() const { return contents_->buffered(); }

ParquetFileWriter::ParquetFileWriter() = default;

ParquetFileWriter::~ParquetFileWriter() {
  try {
    Close();
  } catch (...) {
  }
}

std::unique_ptr<ParquetFileWriter> ParquetFileWriter::Open(
    std::shared_ptr<::arrow::io::OutputStream>, std::shared_ptr<schema::GroupNode>,
    std::shared_ptr<WriterProperties>, std::shared_ptr<const KeyValueMetadata>) {
  ParquetException::NYI("file writer");
  return nullptr;
}

void ParquetFileWriter::Open(std::unique_ptr<Contents> contents) { contents_ = std::move(contents); }

void ParquetFileWriter::Close() {
  if (contents_) {
    contents_->Close();
    contents_.reset();
  }
}

RowGroupWriter* ParquetFileWriter::AppendBufferedRowGroup() {
  if (!contents_) throw ParquetException("Cannot append a row group to a closed file");
  return contents_->AppendBufferedRowGroup();
}

int ParquetFileWriter::num_columns() const { return contents_->schema()->num_columns(); }

int64_t ParquetFileWriter::num_rows() const { return contents_->num_rows(); }

int ParquetFileWriter::num_row_groups() const { return contents_->num_row_groups(); }

const SchemaDescriptor* ParquetFileWriter::schema() const { return contents_->schema(); }

const ColumnDescriptor* ParquetFileWriter::descr(int i) const {
  return contents_->schema()->Column(i);
}

const std::shared_ptr<WriterProperties>& ParquetFileWriter::properties() const {
  return contents_->properties();
}

const std::shared_ptr<const KeyValueMetadata>& ParquetFileWriter::key_value_metadata() const {
  return contents_->key_value_metadata();
}

}  // namespace parquet
