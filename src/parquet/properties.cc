/*
 * Collects writer settings in a Builder through chained setters, each returning `this`, then
 * build() copies them into a new WriterProperties. Only compression can be set per column, keyed
 * by the dotted column path. The dictionary, statistics and statistics-size getters ignore the
 * path and return the single global value. default_writer_properties hands every caller one shared
 * instance, built from the defaults on first use.
 */
#include "parquet/properties.h"

namespace parquet {

// Every setting starts from its DEFAULT_ constant, and the per-column codec map starts empty.
WriterProperties::Builder::Builder()
    : default_codec_(DEFAULT_COMPRESSION_TYPE),
      dictionary_enabled_(DEFAULT_IS_DICTIONARY_ENABLED),
      pagesize_(kDefaultDataPageSize),
      dictionary_pagesize_limit_(DEFAULT_DICTIONARY_PAGE_SIZE_LIMIT),
      write_batch_size_(DEFAULT_WRITE_BATCH_SIZE),
      max_row_group_length_(DEFAULT_MAX_ROW_GROUP_LENGTH),
      created_by_(DEFAULT_CREATED_BY),
      statistics_enabled_(DEFAULT_ARE_STATISTICS_ENABLED),
      max_statistics_size_(DEFAULT_MAX_STATISTICS_SIZE) {}

// Sets the codec used by any column without its own entry in codecs_.
WriterProperties::Builder* WriterProperties::Builder::compression(Compression::type codec) {
  default_codec_ = codec;
  return this;
}

// Setting the same path again overwrites its entry. The key is the dotted string, so "a.b" here
// and a ColumnPath of {"a","b"} in the overload below reach the same entry.
WriterProperties::Builder* WriterProperties::Builder::compression(const std::string& path,
                                                                  Compression::type codec) {
  codecs_[path] = codec;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::compression(
    const std::shared_ptr<schema::ColumnPath>& path, Compression::type codec) {
  // `path` must be non-null, since it is dereferenced.
  return compression(path->ToDotString(), codec);
}

WriterProperties::Builder* WriterProperties::Builder::enable_dictionary() {
  dictionary_enabled_ = true;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::disable_dictionary() {
  dictionary_enabled_ = false;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::data_pagesize(int64_t pg_size) {
  pagesize_ = pg_size;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::dictionary_pagesize_limit(
    int64_t dictionary_psize_limit) {
  dictionary_pagesize_limit_ = dictionary_psize_limit;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::write_batch_size(int64_t write_batch_size) {
  write_batch_size_ = write_batch_size;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::max_row_group_length(
    int64_t max_row_group_length) {
  max_row_group_length_ = max_row_group_length;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::created_by(const std::string& created_by) {
  created_by_ = created_by;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::enable_statistics() {
  statistics_enabled_ = true;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::disable_statistics() {
  statistics_enabled_ = false;
  return this;
}

WriterProperties::Builder* WriterProperties::Builder::max_statistics_size(size_t max_stats_sz) {
  max_statistics_size_ = max_stats_sz;
  return this;
}

// Copies the builder's current state, so changing or reusing the builder afterwards does not
// affect properties already built.
std::shared_ptr<WriterProperties> WriterProperties::Builder::build() {
  std::shared_ptr<WriterProperties> props(new WriterProperties());
  props->default_codec_ = default_codec_;
  props->codecs_ = codecs_;
  props->dictionary_enabled_ = dictionary_enabled_;
  props->pagesize_ = pagesize_;
  props->dictionary_pagesize_limit_ = dictionary_pagesize_limit_;
  props->write_batch_size_ = write_batch_size_;
  props->max_row_group_length_ = max_row_group_length_;
  props->created_by_ = created_by_;
  props->statistics_enabled_ = statistics_enabled_;
  props->max_statistics_size_ = max_statistics_size_;
  return props;
}

Compression::type WriterProperties::compression(
    const std::shared_ptr<schema::ColumnPath>& path) const {
  // The lookup is an exact match on the dotted string, so a codec set for "a" does not apply to
  // column "a.b".
  auto it = codecs_.find(path->ToDotString());
  return it == codecs_.end() ? default_codec_ : it->second;
}

// The path is ignored; every column gets the same setting.
bool WriterProperties::dictionary_enabled(const std::shared_ptr<schema::ColumnPath>&) const {
  return dictionary_enabled_;
}

bool WriterProperties::statistics_enabled(const std::shared_ptr<schema::ColumnPath>&) const {
  return statistics_enabled_;
}

size_t WriterProperties::max_statistics_size(const std::shared_ptr<schema::ColumnPath>&) const {
  return max_statistics_size_;
}

std::shared_ptr<WriterProperties> default_writer_properties() {
  // A function-local static is initialised once, even with concurrent first calls, so every caller
  // shares the same object.
  static std::shared_ptr<WriterProperties> props = WriterProperties::Builder().build();
  return props;
}

}  // namespace parquet
