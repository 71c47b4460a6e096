/*
 * Serializes Parquet page headers, column chunks and the file footer as Thrift compact structs
 * appended to a caller's string. Each public Append function wraps the string in a CompactWriter,
 * emits its fields in ascending id order and ends with Stop, while nested structs and list
 * elements are bracketed by a Begin call and EndStruct. The schema is flattened depth-first:
 * CountNodes sizes the list header, then WriteSchemaTree emits the elements in the same preorder,
 * so the two walks must stay identical. Column chunk fields go through one helper, whether written
 * alone or inside a row group.
 */
#include "format_metadata.h"

#include "thrift_compact.h"

namespace parquet {
namespace format {

namespace {

using thrift::CompactWriter;
using thrift::FieldType;

// FileMetaData.version: 1 for format 1.0 files, 2 for every 2.x.
constexpr int32_t kFormatVersion = 2;

// LogicalType union members and TimeUnit members, by field id.
enum LogicalTypeId : int16_t {
  kLogicalString = 1,
  kLogicalMap = 2,
  kLogicalList = 3,
  kLogicalEnum = 4,
  kLogicalDecimal = 5,
  kLogicalDate = 6,
  kLogicalTime = 7,
  kLogicalInteger = 10,
  kLogicalUnknown = 11,
  kLogicalJson = 12,
  kLogicalBson = 13,
};
constexpr int16_t kTimeUnitMillis = 1;
constexpr int16_t kTimeUnitMicros = 2;

// Each optional member becomes a field only when set, so an all-empty Statistics still yields an
// opened and closed struct with no fields; data page headers rely on this, since they always write
// one.
void WriteStatistics(CompactWriter& w, int16_t id, const Statistics& stats) {
  w.BeginStruct(id);
  if (stats.max) w.BinaryField(1, *stats.max);
  if (stats.min) w.BinaryField(2, *stats.min);
  if (stats.null_count) w.I64Field(3, *stats.null_count);
  if (stats.max_value) w.BinaryField(5, *stats.max_value);
  if (stats.min_value) w.BinaryField(6, *stats.min_value);
  w.EndStruct();
}

// Nested in the logicalType struct the caller has already opened; bit_width is field 1 and the
// signedness field 2.
void WriteIntegerLogicalType(CompactWriter& w, int8_t bit_width, bool is_signed) {
  w.BeginStruct(kLogicalInteger);
  w.I8Field(1, bit_width);
  w.BoolField(2, is_signed);
  w.EndStruct();
}

// Field 1 is always true; field 2 is a TimeUnit union whose only member is an empty struct at the
// unit's id, hence two nested struct levels closed in reverse order.
void WriteTimeLogicalType(CompactWriter& w, int16_t unit) {
  w.BeginStruct(kLogicalTime);
  w.BoolField(1, true);
  w.BeginStruct(2);
  w.EmptyStructField(unit);
  w.EndStruct();
  w.EndStruct();
}

// Writes field 10 (logicalType) for converted types that have a written logical
// equivalent. Timestamps made from a converted type carry none: their logical
// form is not serialized.
void WriteLogicalType(CompactWriter& w, const schema::Node& node) {
  // Field 10 is opened only in cases that write a member, so the default branch returns before
  // writing anything and the final EndStruct never runs without a matching begin.
  auto begin = [&w] { w.BeginStruct(10); };
  switch (node.converted_type()) {
    case ConvertedType::UTF8:
      begin();
      w.EmptyStructField(kLogicalString);
      break;
    case ConvertedType::MAP:
      begin();
      w.EmptyStructField(kLogicalMap);
      break;
    case ConvertedType::LIST:
      begin();
      w.EmptyStructField(kLogicalList);
      break;
    case ConvertedType::ENUM:
      begin();
      w.EmptyStructField(kLogicalEnum);
      break;
    case ConvertedType::DECIMAL: {
      // The cast relies on DECIMAL appearing only on primitive nodes; scale goes out as field 1
      // and precision as field 2.
      const auto& decimal = static_cast<const schema::PrimitiveNode&>(node).decimal_metadata();
      begin();
      w.BeginStruct(kLogicalDecimal);
      w.I32Field(1, decimal.scale);
      w.I32Field(2, decimal.precision);
      w.EndStruct();
      break;
    }
    case ConvertedType::DATE:
      begin();
      w.EmptyStructField(kLogicalDate);
      break;
    case ConvertedType::TIME_MILLIS:
      begin();
      WriteTimeLogicalType(w, kTimeUnitMillis);
      break;
    case ConvertedType::TIME_MICROS:
      begin();
      WriteTimeLogicalType(w, kTimeUnitMicros);
      break;
    case ConvertedType::INT_8:
    case ConvertedType::INT_16:
    case ConvertedType::INT_32:
    case ConvertedType::INT_64:
      begin();
      // Relies on INT_8 through INT_64 being consecutive in ConvertedType: INT_32 sits two past
      // INT_8, so the width is 8 << 2 = 32.
      WriteIntegerLogicalType(
          w, static_cast<int8_t>(8 << (node.converted_type() - ConvertedType::INT_8)), true);
      break;
    case ConvertedType::UINT_8:
    case ConvertedType::UINT_16:
    case ConvertedType::UINT_32:
    case ConvertedType::UINT_64:
      begin();
      // Same shift counted from UINT_8 with the signed flag false: UINT_64 is three past UINT_8,
      // giving 64.
      WriteIntegerLogicalType(
          w, static_cast<int8_t>(8 << (node.converted_type() - ConvertedType::UINT_8)), false);
      break;
    case ConvertedType::JSON:
      begin();
      w.EmptyStructField(kLogicalJson);
      break;
    case ConvertedType::BSON:
      begin();
      w.EmptyStructField(kLogicalBson);
      break;
    // NA gets the Unknown logical member here even though WriteSchemaElement writes no
    // converted_type field for it.
    case ConvertedType::NA:
      begin();
      w.EmptyStructField(kLogicalUnknown);
      break;
    // NONE and every converted type not listed, timestamps among them, write no logicalType field
    // at all.
    default:
      return;
  }
  w.EndStruct();
}

// Writes one schema list element: physical type, plus length for fixed-length arrays, only for
// primitives; child count only for groups; converted type, decimal scale and precision, field id
// and logical type only when present.
void WriteSchemaElement(CompactWriter& w, const schema::Node& node) {
  w.BeginListStruct();
  const auto* primitive =
      node.is_primitive() ? static_cast<const schema::PrimitiveNode*>(&node) : nullptr;
  if (primitive) {
    w.I32Field(1, primitive->physical_type());
    if (primitive->physical_type() == Type::FIXED_LEN_BYTE_ARRAY) {
      w.I32Field(2, primitive->type_length());
    }
  }
  w.I32Field(3, node.repetition());
  w.BinaryField(4, node.name());
  if (!primitive) w.I32Field(5, static_cast<const schema::GroupNode&>(node).field_count());
  ConvertedType::type converted = node.converted_type();
  if (converted != ConvertedType::NONE && converted != ConvertedType::NA) {
    w.I32Field(6, converted - 1);  // the C++ enum counts NONE as 0, the format does not
  }
  if (converted == ConvertedType::DECIMAL) {
    // primitive is null for group nodes, so this relies on DECIMAL being set only on primitive
    // nodes.
    w.I32Field(7, primitive->decimal_metadata().scale);
    w.I32Field(8, primitive->decimal_metadata().precision);
  }
  // A negative field id means none was assigned, and field 9 is left out.
  if (node.field_id() >= 0) w.I32Field(9, node.field_id());
  WriteLogicalType(w, node);
  w.EndStruct();
}

// Counts the node itself plus every descendant, root included: a root group with two leaf children
// gives 3.
void CountNodes(const schema::Node& node, size_t* count) {
  ++*count;
  if (node.is_group()) {
    const auto& group = static_cast<const schema::GroupNode&>(node);
    for (int i = 0; i < group.field_count(); ++i) CountNodes(*group.field(i), count);
  }
}

// Preorder, parent before its children, matching CountNodes so the list header written beforehand
// announces exactly the number of elements that follow.
void WriteSchemaTree(CompactWriter& w, const schema::Node& node) {
  WriteSchemaElement(w, node);
  if (node.is_group()) {
    const auto& group = static_cast<const schema::GroupNode&>(node);
    for (int i = 0; i < group.field_count(); ++i) WriteSchemaTree(w, *group.field(i));
  }
}

// List fields are a header carrying element type and count, followed by bare elements; encodings,
// path and encoding_stats are written even when empty, as zero-length lists.
void WriteColumnMetaData(CompactWriter& w, int16_t id, const ColumnMetaData& md) {
  w.BeginStruct(id);
  w.I32Field(1, md.type);
  w.ListField(2, FieldType::kI32, md.encodings.size());
  for (int32_t encoding : md.encodings) w.I32Element(encoding);
  w.ListField(3, FieldType::kBinary, md.path_in_schema.size());
  for (const auto& name : md.path_in_schema) w.BinaryElement(name);
  w.I32Field(4, md.codec);
  w.I64Field(5, md.num_values);
  w.I64Field(6, md.total_uncompressed_size);
  w.I64Field(7, md.total_compressed_size);
  w.I64Field(9, md.data_page_offset);
  if (md.dictionary_page_offset) w.I64Field(11, *md.dictionary_page_offset);
  if (md.statistics) WriteStatistics(w, 12, *md.statistics);
  w.ListField(13, FieldType::kStruct, md.encoding_stats.size());
  for (const auto& stat : md.encoding_stats) {
    w.BeginListStruct();
    w.I32Field(1, stat.page_type);
    w.I32Field(2, stat.encoding);
    w.I32Field(3, stat.count);
    w.EndStruct();
  }
  w.EndStruct();
}

// Shared by AppendColumnChunk, which writes these fields at top level, and AppendFileMetaData,
// which wraps them in a list element; field 1 is never written.
void WriteColumnChunkFields(CompactWriter& w, const ColumnChunk& chunk) {
  w.I64Field(2, chunk.file_offset);
  WriteColumnMetaData(w, 3, chunk.meta_data);
}

}  // namespace

// Only DATA_PAGE gets the data page header at field 5; any other type is written with the
// dictionary page header at field 7, whose field 3 is always false.
void AppendPageHeader(const PageHeader& header, std::string* out) {
  CompactWriter w(out);
  w.I32Field(1, header.type);
  w.I32Field(2, header.uncompressed_page_size);
  w.I32Field(3, header.compressed_page_size);
  if (header.type == DATA_PAGE) {
    const DataPageHeader& data = header.data_page_header;
    w.BeginStruct(5);
    w.I32Field(1, data.num_values);
    w.I32Field(2, data.encoding);
    w.I32Field(3, Encoding::RLE);  // definition levels, even when none are stored
    w.I32Field(4, Encoding::RLE);  // repetition levels, likewise
    WriteStatistics(w, 5, data.statistics);
    w.EndStruct();
  } else {
    const DictionaryPageHeader& dict = header.dictionary_page_header;
    w.BeginStruct(7);
    w.I32Field(1, dict.num_values);
    w.I32Field(2, dict.encoding);
    w.BoolField(3, false);
    w.EndStruct();
  }
  w.Stop();
}

void AppendColumnChunk(const ColumnChunk& chunk, std::string* out) {
  CompactWriter w(out);
  WriteColumnChunkFields(w, chunk);
  w.Stop();
}

// md.schema must be non-null, as it is dereferenced for both the schema list and the column order
// count. The key/value list is omitted when key_value_metadata is null, while created_by is
// written even when empty.
void AppendFileMetaData(const FileMetaData& md, std::string* out) {
  CompactWriter w(out);
  w.I32Field(1, kFormatVersion);
  size_t node_count = 0;
  // The list header needs the element count before any element, hence a separate counting walk
  // over the same tree.
  CountNodes(*md.schema->schema_root(), &node_count);
  w.ListField(2, FieldType::kStruct, node_count);
  WriteSchemaTree(w, *md.schema->schema_root());
  w.I64Field(3, md.num_rows);
  w.ListField(4, FieldType::kStruct, md.row_groups.size());
  for (const RowGroup& rg : md.row_groups) {
    w.BeginListStruct();
    w.ListField(1, FieldType::kStruct, rg.columns.size());
    for (const ColumnChunk& chunk : rg.columns) {
      w.BeginListStruct();
      WriteColumnChunkFields(w, chunk);
      w.EndStruct();
    }
    w.I64Field(2, rg.total_byte_size);
    w.I64Field(3, rg.num_rows);
    w.I64Field(5, rg.file_offset);
    w.I64Field(6, rg.total_compressed_size);
    if (rg.ordinal) w.I16Field(7, *rg.ordinal);
    w.EndStruct();
  }
  if (md.key_value_metadata) {
    const KeyValueMetadata& kv = *md.key_value_metadata;
    w.ListField(5, FieldType::kStruct, static_cast<size_t>(kv.size()));
    for (int64_t i = 0; i < kv.size(); ++i) {
      w.BeginListStruct();
      w.BinaryField(1, kv.key(i));
      w.BinaryField(2, kv.value(i));
      w.EndStruct();
    }
  }
  w.BinaryField(6, md.created_by);
  // One column order per column the descriptor reports, each a struct holding an empty struct at
  // id 1.
  int num_columns = md.schema->num_columns();
  w.ListField(7, FieldType::kStruct, static_cast<size_t>(num_columns));
  for (int i = 0; i < num_columns; ++i) {
    w.BeginListStruct();
    w.EmptyStructField(1);  // TYPE_ORDER
    w.EndStruct();
  }
  w.Stop();
}

}  // namespace format
}  // namespace parquet
