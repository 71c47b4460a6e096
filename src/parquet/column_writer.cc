/*
 * Builds each column chunk of a Parquet file in memory before it reaches the sink. Values come in
 * through WriteBatch and are split into mini-batches. Each batch's repetition and definition
 * levels go to level encoders, and its present values go to the dictionary encoder, or to the
 * PLAIN one when there is no dictionary or after a fallback, with page statistics updated
 * alongside. Once the estimated value bytes reach the data page size, a page is cut and
 * compressed. That page is held back while the dictionary is still in use, and otherwise appended
 * to the chunk buffer. Close writes the dictionary page, the held pages and the chunk metadata in
 * one write to the sink; StartChunk must come before each chunk.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "byte_buffer.h"
#include "codec.h"
#include "column_chunk_writer.h"
#include "encoders.h"
#include "parquet/exception.h"
#include "rle_encoder.h"
#include "statistics.h"

namespace parquet {
namespace internal {

namespace {

// A data page cut while the dictionary is still growing: it can only be written
// after the dictionary page.
struct HeldPage {
  format::PageHeader header;
  std::string body;  // compressed
};

// Writes one column chunk into memory: optional dictionary page, data pages (V1),
// then a copy of the chunk's metadata, as Arrow does.
template <typename DType>
class BufferedColumnWriter : public TypedColumnWriter<DType>, public BufferedChunkWriter {
 public:
  using T = typename DType::c_type;
  // Boolean columns get no dictionary encoder; for them the if constexpr branches that use one
  // compile away.
  static constexpr bool kDictionaryCapable = !std::is_same_v<T, bool>;

  // Statistics stay off for a column whose sort order is unknown. The dictionary encoder exists
  // only when the properties enable it, and each StartChunk turns its presence into
  // use_dictionary_.
  BufferedColumnWriter(const ColumnDescriptor* descr, const WriterProperties* properties,
                       std::shared_ptr<ArrowOutputStream> sink)
      : descr_(descr),
        properties_(properties),
        sink_(std::move(sink)),
        codec_type_(properties->compression(descr->path())),
        codec_(compression::MakeCodec(codec_type_)),
        max_def_level_(descr->max_definition_level()),
        max_rep_level_(descr->max_repetition_level()),
        statistics_enabled_(properties->statistics_enabled(descr->path()) &&
                            descr->sort_order() != SortOrder::UNKNOWN),
        write_batch_size_(properties->write_batch_size()),
        data_pagesize_(properties->data_pagesize()),
        dictionary_pagesize_limit_(properties->dictionary_pagesize_limit()),
        def_levels_(max_def_level_),
        rep_levels_(max_rep_level_),
        page_stats_(descr->sort_order() == SortOrder::SIGNED),
        chunk_stats_(descr->sort_order() == SortOrder::SIGNED) {
    if constexpr (kDictionaryCapable) {
      if (properties->dictionary_enabled(descr->path())) dictionary_.emplace();
    }
  }

  ColumnWriter* column_writer() override { return this; }

  // Every per-chunk state starts afresh; only the encoders' memory is kept.
  void StartChunk(format::ColumnChunk* chunk) override {
    chunk_ = chunk;
    // Brings the dictionary back for a chunk that follows one that fell back to PLAIN.
    use_dictionary_ = dictionary_.has_value();
    encoding_ = use_dictionary_ ? properties_->dictionary_index_encoding() : Encoding::PLAIN;
    if (dictionary_) dictionary_->Clear();
    plain_.Clear();
    def_levels_.Clear();
    rep_levels_.Clear();
    num_buffered_levels_ = 0;
    page_stats_.Reset();
    chunk_stats_.Reset();
    held_pages_.clear();
    // FinishChunk has already released the buffer, so this only matters for a chunk that was
    // started and never closed.
    buffer_.Release();
    closed_ = false;
    rows_written_ = 0;
    num_values_ = 0;
    total_bytes_written_ = 0;
    total_compressed_bytes_ = 0;
    total_compressed_bytes_written_ = 0;
    total_uncompressed_size_ = 0;
    total_compressed_size_ = 0;
    // Cleared so that the first data page of this chunk sets data_page_offset_ again.
    dictionary_page_offset_.reset();
    data_page_offset_.reset();
    dictionary_encoding_counts_.clear();
    data_encoding_counts_.clear();
  }

  // Returns how many values were taken from `values`, which holds only the present ones: the
  // levels minus the nulls.
  int64_t WriteBatch(int64_t num_values, const int16_t* def_levels, const int16_t* rep_levels,
                     const T* values) override {
    // Missing levels are only an error when there is something to write; a call with num_values 0
    // and null pointers passes.
    if (max_def_level_ > 0 && def_levels == nullptr && num_values > 0) {
      throw ParquetException("Definition levels are required for column ", descr_->name());
    }
    if (max_rep_level_ > 0 && rep_levels == nullptr && num_values > 0) {
      throw ParquetException("Repetition levels are required for column ", descr_->name());
    }
    // The export writes one value per call: with the count a constant, the compiler
    // drops the loops of the levels, the encoder and the statistics.
    if (num_values == 1) return WriteMiniBatch(1, def_levels, rep_levels, values);
    return WriteInMiniBatches(num_values, def_levels, rep_levels, values);
  }

  // The active encoder's estimate decides when a page is cut; after a fallback it is the PLAIN
  // encoder's.
  int64_t EstimatedBufferedValueBytes() const override {
    return use_dictionary_ ? dictionary_->EstimatedDataEncodedSize()
                           : plain_.EstimatedDataEncodedSize();
  }
  int64_t estimated_buffered_value_bytes() const override { return EstimatedBufferedValueBytes(); }

  int64_t Close() override {
    // A second Close only returns the byte count again, so no page or metadata is written twice.
    if (closed_) return total_bytes_written_;
    closed_ = true;
    // The dictionary page goes first because every held page indexes into it.
    if (use_dictionary_) WriteDictionaryPage();
    FlushBufferedDataPages();
    FinishChunk();
    return total_bytes_written_;
  }

  Type::type type() const override { return descr_->physical_type(); }
  const ColumnDescriptor* descr() const override { return descr_; }
  int64_t rows_written() const override { return rows_written_; }
  int64_t total_compressed_bytes() const override { return total_compressed_bytes_; }
  int64_t total_bytes_written() const override { return total_bytes_written_; }
  int64_t total_compressed_bytes_written() const override {
    return total_compressed_bytes_written_;
  }
  const WriterProperties* properties() override { return properties_; }

 private:
  // Writes at most write_batch_size_ levels and their values, then cuts a page or
  // falls back to PLAIN if due; returns the number of values written.
  __attribute__((always_inline)) int64_t WriteMiniBatch(int64_t levels, const int16_t* def_levels,
                                                        const int16_t* rep_levels,
                                                        const T* values) {
    int64_t present = WriteLevels(levels, def_levels, rep_levels);
    // An all-null batch may pass no values. present counts only the levels at the maximum
    // definition level.
    if (present > 0 && values == nullptr) {
      throw ParquetException("Values are required for column ", descr_->name());
    }
    WriteValues(values, present, levels - present);
    num_buffered_levels_ += levels;
    // The page is cut before the dictionary limit is checked, so a fallback in the same batch also
    // flushes the page just cut.
    if (EstimatedBufferedValueBytes() >= data_pagesize_) AddDataPage();
    CheckDictionarySizeLimit();
    return present;
  }

  // Kept out of WriteBatch so that the one-value path does not pay for its registers.
  __attribute__((noinline)) int64_t WriteInMiniBatches(int64_t num_values,
                                                       const int16_t* def_levels,
                                                       const int16_t* rep_levels, const T* values) {
    int64_t value_offset = 0;
    // Levels advance by the batch size but values only by the present count, since nulls take no
    // slot in `values`. With batch size 2, max definition level 1 and levels 1,0,1,1, the first
    // batch takes one value and the second two, returning 3.
    for (int64_t offset = 0; offset < num_values; offset += write_batch_size_) {
      value_offset +=
          WriteMiniBatch(std::min(write_batch_size_, num_values - offset),
                         def_levels ? def_levels + offset : nullptr,
                         rep_levels ? rep_levels + offset : nullptr, values + value_offset);
    }
    return value_offset;
  }

  // Returns how many of the levels stand for present values.
  int64_t WriteLevels(int64_t count, const int16_t* def_levels, const int16_t* rep_levels) {
    int64_t present = count;
    if (max_def_level_ > 0) {
      present = 0;
      for (int64_t i = 0; i < count; ++i) {
        // A value is present only at the maximum definition level; any lower level is a null.
        present += def_levels[i] == max_def_level_;
        def_levels_.Put(static_cast<uint32_t>(def_levels[i]));
      }
    }
    if (max_rep_level_ > 0) {
      for (int64_t i = 0; i < count; ++i) {
        // Repetition level 0 starts a new row; without repetition levels, every level is a row.
        rows_written_ += rep_levels[i] == 0;
        rep_levels_.Put(static_cast<uint32_t>(rep_levels[i]));
      }
    } else {
      rows_written_ += count;
    }
    return present;
  }

  // Inline even for byte arrays, where the compiler would not: the call cost more
  // than the work of one short value.
  __attribute__((always_inline)) void WriteValues(const T* values, int64_t present, int64_t nulls) {
    if (use_dictionary_) {
      if constexpr (kDictionaryCapable) dictionary_->Put(values, present);
    } else {
      plain_.Put(values, present);
    }
    // Statistics see the present values and the number of nulls.
    if (statistics_enabled_) page_stats_.Update(values, present, nulls);
  }

  void CheckDictionarySizeLimit() {
    if (!use_dictionary_) return;
    if constexpr (kDictionaryCapable) {
      // Checked after each mini-batch, so the dictionary can pass the limit by up to one batch's
      // new entries before the fallback.
      if (dictionary_->dict_encoded_size() >= dictionary_pagesize_limit_) {
        FallBackToPlain();
      }
    }
  }

  // The dictionary has grown too large: write it, flush the pages that use it and
  // encode the rest of the chunk PLAIN.
  void FallBackToPlain() {
    // The dictionary page must come before the pages that index into it, so it is written first.
    // The flush still sees use_dictionary_ set, so the page being filled is encoded as indices and
    // written with the held ones.
    WriteDictionaryPage();
    FlushBufferedDataPages();
    use_dictionary_ = false;
    encoding_ = Encoding::PLAIN;
  }

  void AddDataPage() {
    // Body layout: repetition levels, then definition levels, then the values, with each level
    // stream only present when the column has that level.
    page_.clear();
    if (max_rep_level_ > 0) rep_levels_.FlushTo(&page_);
    if (max_def_level_ > 0) def_levels_.FlushTo(&page_);
    if (use_dictionary_) {
      if constexpr (kDictionaryCapable) dictionary_->FlushIndicesTo(&page_);
    } else {
      plain_.FlushTo(&page_);
    }

    format::PageHeader header;
    header.type = format::DATA_PAGE;
    header.uncompressed_page_size = static_cast<int32_t>(page_.size());
    // num_values counts levels, nulls included, not present values.
    header.data_page_header.num_values = static_cast<int32_t>(num_buffered_levels_);
    header.data_page_header.encoding = encoding_;
    if (statistics_enabled_) {
      // The page's statistics go into its header and are merged into the chunk's, then reset for
      // the next page.
      header.data_page_header.statistics = page_stats_.Encode(MaxStatisticsSize());
      chunk_stats_.Merge(page_stats_);
      page_stats_.Reset();
    }
    // body views compressed_ or page_, and the next page reuses both, so a held page keeps its own
    // copy.
    std::string_view body = Compress(page_);
    header.compressed_page_size = static_cast<int32_t>(body.size());

    num_buffered_levels_ = 0;

    if (use_dictionary_) {
      // While pages are held, total_compressed_bytes_ reports their size plus one header allowance
      // each: a 1000-byte body counts 1448. Pages that are written count in
      // total_compressed_bytes_written_ instead.
      total_compressed_bytes_ += static_cast<int64_t>(body.size()) + kHeldPageHeaderAllowance;
      held_pages_.push_back(HeldPage{std::move(header), std::string(body)});
    } else {
      WritePage(header, body);
    }
  }

  void FlushBufferedDataPages() {
    if (num_buffered_levels_ > 0) AddDataPage();
    // The held pages follow the dictionary page in the order they were cut.
    for (const HeldPage& page : held_pages_) WritePage(page.header, page.body);
    held_pages_.clear();
    // The held bytes now sit in the chunk buffer and count as written.
    total_compressed_bytes_ = 0;
  }

  void WriteDictionaryPage() {
    if constexpr (kDictionaryCapable) {
      std::string_view plain = dictionary_->dictionary_page();
      format::PageHeader header;
      header.type = format::DICTIONARY_PAGE;
      header.uncompressed_page_size = static_cast<int32_t>(plain.size());
      header.dictionary_page_header.num_values = dictionary_->num_entries();
      header.dictionary_page_header.encoding = properties_->dictionary_page_encoding();
      std::string_view body = Compress(plain);
      header.compressed_page_size = static_cast<int32_t>(body.size());
      WritePage(header, body);
    }
  }

  std::string_view Compress(std::string_view input) {
    // Without a codec the page goes out as it is, as a view of the caller's memory.
    if (!codec_) return input;
    codec_->Compress(input, &compressed_);
    return compressed_;
  }

  void WritePage(const format::PageHeader& header, std::string_view body) {
    // Offsets are relative to the start of the chunk buffer; FinishChunk adds the sink position to
    // them.
    int64_t start = static_cast<int64_t>(buffer_.size());
    header_scratch_.clear();
    // The header is serialized into scratch first so that its size can be added to the totals.
    format::AppendPageHeader(header, &header_scratch_);
    int64_t header_size = static_cast<int64_t>(header_scratch_.size());
    buffer_.Append(header_scratch_.data(), header_scratch_.size());
    buffer_.Append(body.data(), body.size());

    // Every total includes the page header: total_bytes_written_ follows the uncompressed sizes,
    // total_compressed_bytes_written_ the compressed ones.
    total_uncompressed_size_ += header.uncompressed_page_size + header_size;
    total_compressed_size_ += header.compressed_page_size + header_size;
    total_bytes_written_ += header.uncompressed_page_size + header_size;
    total_compressed_bytes_written_ += header.compressed_page_size + header_size;
    if (header.type == format::DICTIONARY_PAGE) {
      dictionary_page_offset_ = start;
      ++dictionary_encoding_counts_[header.dictionary_page_header.encoding];
    } else {
      // Only the first data page sets the chunk's data page offset.
      if (!data_page_offset_) data_page_offset_ = start;
      num_values_ += header.data_page_header.num_values;
      ++data_encoding_counts_[header.data_page_header.encoding];
    }
  }

  size_t MaxStatisticsSize() const { return properties_->max_statistics_size(descr_->path()); }

  void FinishChunk() {
    int64_t chunk_start = 0;
    // The sink position before the chunk is written turns buffer offsets into file offsets.
    PARQUET_ASSIGN_OR_THROW(chunk_start, sink_->Tell());

    format::ColumnMetaData& md = chunk_->meta_data;
    md.type = descr_->physical_type();
    md.path_in_schema = descr_->path()->ToDotVector();
    md.codec = compression::ThriftCodec(codec_type_);
    md.num_values = num_values_;
    md.total_uncompressed_size = total_uncompressed_size_;
    md.total_compressed_size = total_compressed_size_;
    // For example, a sink at 4 with the first data page at buffer offset 120 gives
    // data_page_offset 124.
    md.data_page_offset = chunk_start + data_page_offset_.value_or(0);
    if (dictionary_page_offset_) md.dictionary_page_offset = chunk_start + *dictionary_page_offset_;
    // Encodings: the dictionary page's, RLE for the levels, then the data pages'.
    for (const auto& [encoding, count] : dictionary_encoding_counts_) {
      md.encodings.push_back(encoding);
      md.encoding_stats.push_back({format::DICTIONARY_PAGE, encoding, count});
    }
    md.encodings.push_back(Encoding::RLE);
    for (const auto& [encoding, count] : data_encoding_counts_) {
      if (std::find(md.encodings.begin(), md.encodings.end(), encoding) == md.encodings.end()) {
        md.encodings.push_back(encoding);
      }
      md.encoding_stats.push_back({format::DATA_PAGE, encoding, count});
    }
    // Chunk statistics are only written when the chunk has rows.
    if (statistics_enabled_ && rows_written_ > 0) {
      md.statistics = chunk_stats_.Encode(MaxStatisticsSize());
    }
    // From the first page on, the pages take exactly total_compressed_size bytes, so file_offset
    // lands on the metadata copy appended next. For example, a first page at 4 with 500 bytes of
    // pages puts the copy at 504.
    chunk_->file_offset =
        (md.dictionary_page_offset ? *md.dictionary_page_offset : md.data_page_offset) +
        md.total_compressed_size;

    header_scratch_.clear();
    format::AppendColumnChunk(*chunk_, &header_scratch_);
    buffer_.Append(header_scratch_.data(), header_scratch_.size());
    // The whole chunk, pages and metadata copy, reaches the sink in one write, after which the
    // buffer's memory is freed.
    PARQUET_THROW_NOT_OK(sink_->Write(buffer_.data(), static_cast<int64_t>(buffer_.size())));
    buffer_.Release();
  }

  const ColumnDescriptor* descr_;
  const WriterProperties* properties_;
  std::shared_ptr<ArrowOutputStream> sink_;
  format::ColumnChunk* chunk_ = nullptr;
  Compression::type codec_type_;
  std::unique_ptr<compression::Codec> codec_;
  const int16_t max_def_level_;
  const int16_t max_rep_level_;
  const bool statistics_enabled_;
  const int64_t write_batch_size_;
  const int64_t data_pagesize_;
  const int64_t dictionary_pagesize_limit_;

  // Encoders: the dictionary (if the column has one) until the chunk falls back, else PLAIN.
  std::optional<encoding::DictEncoder<DType>> dictionary_;
  // False when the column has no dictionary or once the chunk has fallen back to PLAIN.
  bool use_dictionary_ = false;
  encoding::PlainEncoder<DType> plain_;
  // The encoding recorded in each data page header.
  int32_t encoding_ = Encoding::PLAIN;

  // The page being filled.
  encoding::LevelEncoder def_levels_;
  encoding::LevelEncoder rep_levels_;
  // Levels, nulls included, in the page being filled; a nonzero count makes FlushBufferedDataPages
  // cut one more page.
  int64_t num_buffered_levels_ = 0;
  stats::TypedStatistics<DType> page_stats_;
  std::string page_;        // reused body buffer
  std::string compressed_;  // reused compression output

  stats::TypedStatistics<DType> chunk_stats_;
  // Pages cut while the dictionary is in use, waiting for the dictionary page to be written.
  std::vector<HeldPage> held_pages_;
  ByteBuffer buffer_;  // the chunk as it will appear in the file
  std::string header_scratch_;

  bool closed_ = false;
  int64_t rows_written_ = 0;
  int64_t num_values_ = 0;
  int64_t total_bytes_written_ = 0;
  // The size of the held pages only; it drops to zero once they are written.
  int64_t total_compressed_bytes_ = 0;
  int64_t total_compressed_bytes_written_ = 0;
  int64_t total_uncompressed_size_ = 0;
  int64_t total_compressed_size_ = 0;
  // Offsets within buffer_, unset until a page of that kind is written.
  std::optional<int64_t> dictionary_page_offset_;
  std::optional<int64_t> data_page_offset_;
  // Page counts per encoding, which fill the chunk's encodings and encoding_stats.
  std::map<int32_t, int32_t> dictionary_encoding_counts_;
  std::map<int32_t, int32_t> data_encoding_counts_;
};

}  // namespace

std::unique_ptr<BufferedChunkWriter> MakeBufferedColumnWriter(
    const ColumnDescriptor* descr, const WriterProperties* properties,
    std::shared_ptr<ArrowOutputStream> sink) {
  // One template instance per physical type; any other type goes to NYI.
  switch (descr->physical_type()) {
    case Type::BOOLEAN:
      return std::make_unique<BufferedColumnWriter<BooleanType>>(descr, properties, sink);
    case Type::INT32:
      return std::make_unique<BufferedColumnWriter<Int32Type>>(descr, properties, sink);
    case Type::INT64:
      return std::make_unique<BufferedColumnWriter<Int64Type>>(descr, properties, sink);
    case Type::FLOAT:
      return std::make_unique<BufferedColumnWriter<FloatType>>(descr, properties, sink);
    case Type::DOUBLE:
      return std::make_unique<BufferedColumnWriter<DoubleType>>(descr, properties, sink);
    case Type::BYTE_ARRAY:
      return std::make_unique<BufferedColumnWriter<ByteArrayType>>(descr, properties, sink);
    default:
      ParquetException::NYI("writing " + TypeToString(descr->physical_type()) + " columns");
      return nullptr;
  }
}

}  // namespace internal
}  // namespace parquet
