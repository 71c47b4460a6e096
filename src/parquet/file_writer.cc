/*
 * Lays out a Parquet file on an output stream: the magic bytes when the serializer is built, then
 * each row group's column chunks, then a footer of file metadata followed by its four-byte length
 * and the magic again. ParquetFileWriter forwards to a FileSerializer, which owns one buffered
 * chunk writer per column and lends them to a single BufferedRowGroup at a time. Appending a row
 * group or closing the file first closes the open group; that Close checks that every column holds
 * the same row count, closes each column writer, and returns the group's metadata through a
 * callback that adds it to the footer list and the row total.
 */
#include "parquet/file_writer.h"

#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "column_chunk_writer.h"
#include "format_metadata.h"
#include "parquet/exception.h"

namespace parquet {

namespace {

// Written as exactly four bytes, without the terminating null, at both ends of the file.
constexpr char kParquetMagic[] = "PAR1";

using ChunkWriters = std::vector<std::unique_ptr<internal::BufferedChunkWriter>>;

// A row group whose columns stay in memory until Close, then go to the sink in
// column order. It borrows the file's column writers until it is closed.
class BufferedRowGroup : public RowGroupWriter::Contents {
 public:
  using OnClose = std::function<void(format::RowGroup)>;

  // columns is sized once, before any address is taken, so the entry pointer each chunk writer
  // gets stays valid; Close later reads offsets and sizes back from these entries.
  BufferedRowGroup(const ChunkWriters* writers, std::optional<int16_t> ordinal, OnClose on_close)
      : on_close_(std::move(on_close)) {
    row_group_.ordinal = ordinal;
    row_group_.columns.resize(writers->size());
    for (size_t i = 0; i < writers->size(); ++i) {
      (*writers)[i]->StartChunk(&row_group_.columns[i]);
      column_writers_.push_back((*writers)[i]->column_writer());
    }
  }

  int num_columns() const override { return static_cast<int>(row_group_.columns.size()); }

  int64_t num_rows() const override {
    if (closed_ || column_writers_.empty()) return row_group_.num_rows;
    return column_writers_[0]->rows_written();
  }

  // Returns nullptr, rather than throwing, after Close or for an index outside 0 to num_columns()
  // - 1.
  ColumnWriter* column(int i) override {
    if (closed_ || i < 0 || i >= static_cast<int>(column_writers_.size())) return nullptr;
    return column_writers_[i];
  }

  int64_t total_bytes_written() const override {
    if (closed_) return total_bytes_written_;
    int64_t total = 0;
    for (const auto& writer : column_writers_) total += writer->total_bytes_written();
    return total;
  }

  // After Close this reports 0, while the other two totals keep the sums taken at Close.
  int64_t total_compressed_bytes() const override {
    if (closed_) return 0;
    int64_t total = 0;
    for (const auto& writer : column_writers_) total += writer->total_compressed_bytes();
    return total;
  }

  int64_t total_compressed_bytes_written() const override {
    if (closed_) return total_compressed_bytes_written_;
    int64_t total = 0;
    for (const auto& writer : column_writers_) total += writer->total_compressed_bytes_written();
    return total;
  }

  bool buffered() const override { return true; }

  void Close() override {
    if (closed_) return;
    // Row counts are compared before any writer is closed, so a mismatch throws with the group
    // still open.
    CheckRowsWritten();
    for (auto& writer : column_writers_) {
      total_bytes_written_ += writer->Close();
      total_compressed_bytes_written_ += writer->total_compressed_bytes_written();
    }
    closed_ = true;
    // Taken from the first column, which CheckRowsWritten has shown matches the rest, before the
    // writers are released.
    row_group_.num_rows = column_writers_.empty() ? 0 : column_writers_[0]->rows_written();
    column_writers_.clear();
    for (size_t i = 0; i < row_group_.columns.size(); ++i) {
      const format::ColumnMetaData& md = row_group_.columns[i].meta_data;
      if (i == 0) {
        // The group starts at the first column's dictionary page when it has one, else at its
        // first data page: a column with a dictionary at 4 and data at 120 gives 4.
        row_group_.file_offset = md.dictionary_page_offset.value_or(md.data_page_offset);
      }
      row_group_.total_byte_size += md.total_uncompressed_size;
      row_group_.total_compressed_size += md.total_compressed_size;
    }
    on_close_(std::move(row_group_));
  }

 private:
  // Throws for the first column whose count differs from column 0, naming its index and both
  // counts.
  void CheckRowsWritten() const {
    if (column_writers_.empty()) return;
    int64_t first = column_writers_[0]->rows_written();
    for (size_t i = 1; i < column_writers_.size(); ++i) {
      int64_t rows = column_writers_[i]->rows_written();
      if (rows != first) {
        throw ParquetException("Column ", i, " had ", rows, " while previous column had ", first);
      }
    }
  }

  OnClose on_close_;
  format::RowGroup row_group_;
  std::vector<ColumnWriter*> column_writers_;
  bool closed_ = false;
  int64_t total_bytes_written_ = 0;
  int64_t total_compressed_bytes_written_ = 0;
};

class FileSerializer : public ParquetFileWriter::Contents {
 public:
  FileSerializer(std::shared_ptr<ArrowOutputStream> sink, std::shared_ptr<schema::GroupNode> root,
                 std::shared_ptr<WriterProperties> properties,
                 std::shared_ptr<const KeyValueMetadata> key_value_metadata)
      : sink_(std::move(sink)),
        properties_(std::move(properties)),
        key_value_metadata_(std::move(key_value_metadata)) {
    schema_.Init(std::move(root));
    // A failed write of the leading magic throws from the constructor, so no serializer exists for
    // a stream without it.
    PARQUET_THROW_NOT_OK(sink_->Write(kParquetMagic, 4));
  }

  ~FileSerializer() override {
    try {
      // Any exception is swallowed, because one escaping a destructor would terminate the program.
      Close();
    } catch (...) {
    }
  }

  void Close() override {
    if (!open_) return;
    // Cleared first, so a second Close, or one after a throwing footer write, writes nothing more.
    open_ = false;
    if (row_group_writer_) row_group_writer_->Close();
    row_group_writer_.reset();

    format::FileMetaData metadata;
    metadata.schema = &schema_;
    metadata.num_rows = num_rows_;
    metadata.row_groups = std::move(row_groups_);
    metadata.key_value_metadata = key_value_metadata_;
    metadata.created_by = properties_->created_by();
    std::string footer;
    format::AppendFileMetaData(metadata, &footer);
    uint32_t length = static_cast<uint32_t>(footer.size());
    char trailer[8];
    // The trailer is the footer length copied from a uint32_t, then the magic: a 300-byte footer
    // puts 308 bytes on the sink.
    std::memcpy(trailer, &length, 4);
    std::memcpy(trailer + 4, kParquetMagic, 4);
    footer.append(trailer, sizeof(trailer));
    PARQUET_THROW_NOT_OK(sink_->Write(footer.data(), static_cast<int64_t>(footer.size())));
  }

  RowGroupWriter* AppendBufferedRowGroup() override {
    if (!open_) throw ParquetException("Cannot append a row group to a closed file");
    if (row_group_writer_) row_group_writer_->Close();
    row_group_writer_.reset();
    // Column writers are built lazily, on the first append; while their count matches the schema
    // they are reused by every later row group.
    if (column_writers_.size() != static_cast<size_t>(schema_.num_columns())) MakeColumnWriters();
    auto on_close = [this](format::RowGroup row_group) {
      num_rows_ += row_group.num_rows;
      row_groups_.push_back(std::move(row_group));
    };
    // The format keeps the ordinal in 16 bits; past that it is left out rather than
    // wrapped to a negative number.
    std::optional<int16_t> ordinal;
    // num_row_groups_ is read before the increment, so the first group gets 0, group 32767 is the
    // last with an ordinal, and from 32768 on it is absent.
    if (num_row_groups_ <= std::numeric_limits<int16_t>::max()) {
      ordinal = static_cast<int16_t>(num_row_groups_);
    }
    ++num_row_groups_;
    // The serializer owns the row group; the returned pointer stays valid until the next append or
    // Close.
    row_group_writer_ = std::make_unique<RowGroupWriter>(
        std::make_unique<BufferedRowGroup>(&column_writers_, ordinal, std::move(on_close)));
    return row_group_writer_.get();
  }

  int64_t num_rows() const override { return num_rows_; }
  int num_row_groups() const override { return num_row_groups_; }
  const SchemaDescriptor* schema() const override { return &schema_; }
  const std::shared_ptr<WriterProperties>& properties() const override { return properties_; }
  const std::shared_ptr<const KeyValueMetadata>& key_value_metadata() const override {
    return key_value_metadata_;
  }

 private:
  // Made with the first row group, where a codec or column type they cannot take is
  // reported.
  void MakeColumnWriters() {
    // Built in a local vector and moved in only once every column succeeds, so a throw leaves
    // column_writers_ as it was.
    ChunkWriters writers;
    for (int i = 0; i < schema_.num_columns(); ++i) {
      writers.push_back(
          internal::MakeBufferedColumnWriter(schema_.Column(i), properties_.get(), sink_));
    }
    column_writers_ = std::move(writers);
  }

  std::shared_ptr<ArrowOutputStream> sink_;
  SchemaDescriptor schema_;
  std::shared_ptr<WriterProperties> properties_;
  std::shared_ptr<const KeyValueMetadata> key_value_metadata_;
  ChunkWriters column_writers_;  // declared before the row group that borrows them
  std::unique_ptr<RowGroupWriter> row_group_writer_;
  std::vector<format::RowGroup> row_groups_;
  int num_row_groups_ = 0;
  int64_t num_rows_ = 0;
  bool open_ = true;
};

}  // namespace

// The RowGroupWriter methods below forward to the contents with no checks of their own.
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

// Exceptions from closing are swallowed here; call Close directly to see them.
ParquetFileWriter::~ParquetFileWriter() {
  try {
    Close();
  } catch (...) {
  }
}

std::unique_ptr<ParquetFileWriter> ParquetFileWriter::Open(
    std::shared_ptr<::arrow::io::OutputStream> sink, std::shared_ptr<schema::GroupNode> schema,
    std::shared_ptr<WriterProperties> properties,
    std::shared_ptr<const KeyValueMetadata> key_value_metadata) {
  // A null sink is rejected at once; null properties fall back to the defaults.
  if (!sink) throw ParquetException("The output stream is null");
  if (!properties) properties = default_writer_properties();
  auto writer = std::make_unique<ParquetFileWriter>();
  writer->Open(std::make_unique<FileSerializer>(
      std::move(sink), std::move(schema), std::move(properties), std::move(key_value_metadata)));
  return writer;
}

void ParquetFileWriter::Open(std::unique_ptr<Contents> contents) {
  contents_ = std::move(contents);
}

void ParquetFileWriter::Close() {
  if (contents_) {
    contents_->Close();
    // Reset only after Close returns, so if Close throws the contents remain, and a later Close
    // finds the serializer already marked closed and writes nothing.
    contents_.reset();
  }
}

RowGroupWriter* ParquetFileWriter::AppendBufferedRowGroup() {
  if (!contents_) throw ParquetException("Cannot append a row group to a closed file");
  return contents_->AppendBufferedRowGroup();
}

// These accessors dereference contents_ directly, so they need a writer that has been opened and
// not yet closed.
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
