/*
 * Helpers for the Parquet tests: they build a flat schema from column specs, write rows cell by
 * cell through the Parquet column writers, and turn expected rows and raw bytes into the JSON and
 * hex forms that tests compare against. A Row is a vector of Cell variants, one per column, in
 * ColumnSpec order. WriteFile makes one buffered row group for each entry of row_groups and calls
 * WriteCell for every cell. ExpectedRows walks the same row groups and flattens them into one JSON
 * array of row arrays, so a test writes its data and predicts the reader output from the same data
 * set.
 */
#ifndef ORVEL_TESTS_PARQUET_PARQUET_TEST_UTIL_H_
#define ORVEL_TESTS_PARQUET_PARQUET_TEST_UTIL_H_

// Builds small tables, writes them through the Arrow-style API the way the export
// does, and turns the values into the JSON forms the reader script prints.

#include <arrow/io/file.h>
#include <parquet/api/writer.h>
#include <parquet/exception.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "support/temp_dir.h"

namespace parquet_test {

// Marks an absent cell: WriteCell gives it definition level 0, and ExpectedRows turns it into a
// JSON null.
struct Null {};
using Cell = std::variant<Null, bool, int32_t, int64_t, float, double, std::string>;
using Row = std::vector<Cell>;

// One leaf column of the flat schema; converted defaults to NONE, so a plain column needs only its
// first three fields.
struct ColumnSpec {
  std::string name;
  parquet::Repetition::type repetition;
  parquet::Type::type type;
  parquet::ConvertedType::type converted = parquet::ConvertedType::NONE;
};

using orvel_test::TempDir;

// Every column becomes a primitive child of a single REQUIRED group named schema, with no nesting,
// so an OPTIONAL column gets max definition level 1 and every column gets max repetition level 0.
inline std::shared_ptr<parquet::schema::GroupNode> MakeSchema(
    const std::vector<ColumnSpec>& columns) {
  parquet::schema::NodeVector fields;
  for (const auto& c : columns) {
    fields.push_back(parquet::schema::PrimitiveNode::Make(c.name, c.repetition, c.type, c.converted,
                                                          -1, -1, -1, -1));
  }
  return std::static_pointer_cast<parquet::schema::GroupNode>(parquet::schema::GroupNode::Make(
      "schema", parquet::Repetition::REQUIRED, fields, parquet::ConvertedType::NONE, -1));
}

// Writes one value (or a null) with a WriteBatch call of one level, as the export does.
inline void WriteCell(parquet::ColumnWriter* writer, const Cell& cell) {
  // Definition level 1 marks a present value and 0 a null; each WriteBatch call below passes
  // exactly one level.
  const int16_t present = 1;
  const int16_t absent = 0;
  const int16_t* def = std::holds_alternative<Null>(cell) ? &absent : &present;
  const int16_t rep = 1;
  switch (writer->type()) {
    case parquet::Type::BOOLEAN: {
      // A cell whose alternative does not match the column type, Null included, falls back to
      // false or zero, so a mistyped cell is written as that value instead of being rejected.
      bool v = std::holds_alternative<bool>(cell) && std::get<bool>(cell);
      static_cast<parquet::BoolWriter*>(writer)->WriteBatch(1, def, &rep, &v);
      break;
    }
    case parquet::Type::INT32: {
      int32_t v = std::holds_alternative<int32_t>(cell) ? std::get<int32_t>(cell) : 0;
      static_cast<parquet::Int32Writer*>(writer)->WriteBatch(1, def, &rep, &v);
      break;
    }
    case parquet::Type::INT64: {
      int64_t v = std::holds_alternative<int64_t>(cell) ? std::get<int64_t>(cell) : 0;
      static_cast<parquet::Int64Writer*>(writer)->WriteBatch(1, def, &rep, &v);
      break;
    }
    case parquet::Type::FLOAT: {
      float v = std::holds_alternative<float>(cell) ? std::get<float>(cell) : 0;
      static_cast<parquet::FloatWriter*>(writer)->WriteBatch(1, def, &rep, &v);
      break;
    }
    case parquet::Type::DOUBLE: {
      double v = std::holds_alternative<double>(cell) ? std::get<double>(cell) : 0;
      static_cast<parquet::DoubleWriter*>(writer)->WriteBatch(1, def, &rep, &v);
      break;
    }
    case parquet::Type::BYTE_ARRAY: {
      // Static, so that the reference s can bind to it and stay valid while the ByteArray below
      // points at its bytes.
      static const std::string kEmpty;
      const std::string& s =
          std::holds_alternative<std::string>(cell) ? std::get<std::string>(cell) : kEmpty;
      // ByteArray keeps a length and a pointer into s, so s must outlive the WriteBatch call.
      parquet::ByteArray v(static_cast<uint32_t>(s.size()),
                           reinterpret_cast<const uint8_t*>(s.data()));
      static_cast<parquet::ByteArrayWriter*>(writer)->WriteBatch(1, def, &rep, &v);
      break;
    }
    // INT96 and FIXED_LEN_BYTE_ARRAY columns are not handled, so a spec using either throws on its
    // first cell.
    default:
      throw std::runtime_error("unsupported column type in test");
  }
}

// Writes `row_groups` (each a list of rows) into `path` and closes everything.
inline void WriteFile(
    const std::string& path, const std::vector<ColumnSpec>& columns,
    const std::vector<std::vector<Row>>& row_groups,
    std::shared_ptr<parquet::WriterProperties> properties = parquet::default_writer_properties()) {
  std::shared_ptr<arrow::io::FileOutputStream> out;
  // Passing false for append truncates any existing file at path instead of appending to it.
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path, false));
  std::shared_ptr<parquet::ParquetFileWriter> writer =
      parquet::ParquetFileWriter::Open(out, MakeSchema(columns), properties);
  for (const auto& rows : row_groups) {
    // A buffered row group lets the loop below fill columns row by row, moving across columns
    // within each row.
    parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
    for (const auto& row : rows) {
      // Cells go to columns by position, so every row must list its cells in ColumnSpec order.
      for (size_t i = 0; i < row.size(); ++i) WriteCell(rg->column(static_cast<int>(i)), row[i]);
    }
    // An empty rows list still opens and closes a row group, so each entry of row_groups yields
    // one row group, with zero rows if the entry is empty.
    rg->Close();
  }
  // The file writer is closed before the stream so that the footer reaches the stream; a failure
  // in either step throws.
  writer->Close();
  PARQUET_THROW_NOT_OK(out->Close());
}

// Opens `path` for writing `columns` the way the export does.
inline std::shared_ptr<parquet::ParquetFileWriter> OpenWriter(
    const std::string& path, const std::vector<ColumnSpec>& columns,
    std::shared_ptr<parquet::WriterProperties> properties = parquet::default_writer_properties()) {
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path));
  // The stream is not returned, so callers finish the file through the returned writer.
  return parquet::ParquetFileWriter::Open(out, MakeSchema(columns), properties);
}

// Each int keeps only its low eight bits, so 0xC8 and 200 give the same byte.
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// `v` as four little-endian bytes.
inline std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Lowercase, two digits per byte, high nibble first: the bytes 0x12 0xAB give "12ab".
inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// NaN, the infinities and negative zero are pushed as the strings NaN, Infinity, -Infinity and -0,
// since a JSON number cannot carry them or would lose the sign of zero; every other value is
// pushed as a double.
template <typename F>
void AddFloat(rapidjson::Value* out, F v, rapidjson::Document::AllocatorType& alloc) {
  const char* special = nullptr;
  if (std::isnan(v))
    special = "NaN";
  else if (std::isinf(v))
    special = v > 0 ? "Infinity" : "-Infinity";
  else if (v == 0 && std::signbit(v))
    special = "-0";
  if (special) {
    out->PushBack(rapidjson::Value(special, alloc), alloc);
  } else {
    // Widening a float to double is exact, so the pushed number equals the float's value.
    out->PushBack(rapidjson::Value(static_cast<double>(v)), alloc);
  }
}

// The rows as the reader script prints them.
inline rapidjson::Document ExpectedRows(const std::vector<std::vector<Row>>& row_groups) {
  // Row groups are flattened into one array of rows, so row group boundaries play no part in the
  // comparison.
  rapidjson::Document doc(rapidjson::kArrayType);
  auto& alloc = doc.GetAllocator();
  for (const auto& rows : row_groups) {
    for (const auto& row : rows) {
      rapidjson::Value json_row(rapidjson::kArrayType);
      for (const auto& cell : row) {
        if (std::holds_alternative<Null>(cell)) {
          json_row.PushBack(rapidjson::Value(), alloc);
        } else if (auto* b = std::get_if<bool>(&cell)) {
          json_row.PushBack(rapidjson::Value(*b), alloc);
        } else if (auto* i32 = std::get_if<int32_t>(&cell)) {
          // Integers become decimal strings rather than JSON numbers, which keeps 64-bit values
          // exact; for example, int64 -500000 becomes "-500000".
          json_row.PushBack(rapidjson::Value(std::to_string(*i32).c_str(), alloc), alloc);
        } else if (auto* i64 = std::get_if<int64_t>(&cell)) {
          json_row.PushBack(rapidjson::Value(std::to_string(*i64).c_str(), alloc), alloc);
        } else if (auto* f = std::get_if<float>(&cell)) {
          AddFloat(&json_row, *f, alloc);
        } else if (auto* d = std::get_if<double>(&cell)) {
          AddFloat(&json_row, *d, alloc);
        } else {
          // Byte arrays, text included, are expected as lowercase hex of their bytes, so "a"
          // becomes "61".
          json_row.PushBack(rapidjson::Value(Hex(std::get<std::string>(cell)).c_str(), alloc),
                            alloc);
        }
      }
      doc.PushBack(json_row, alloc);
    }
  }
  return doc;
}

// For failure messages: the value's JSON, cut to a readable length.
inline std::string ToJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  // The cut at 2000 bytes ignores character boundaries.
  return std::string(buffer.GetString(), buffer.GetSize()).substr(0, 2000);
}

}  // namespace parquet_test

#endif  // ORVEL_TESTS_PARQUET_PARQUET_TEST_UTIL_H_
