// Writing the rows of fetched batches into buffered row groups: the part of
// TaskJob that runs under r_lock_.

#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "common/pg_conn.h"
#include "parquet/column_writer.h"
#include "parquet/file_writer.h"
#include "schema_mapping.h"
#include "task_job.h"
#include "value_convert.h"

namespace {

// The conversion of a type word, grouped by the physical type it writes.
enum class ValueKind { kInt32, kDate, kTime, kBool, kFloat, kDouble, kInt64, kTimestamp, kBytes };

bool KindOfWord(const std::string &word, ValueKind *kind) {
  static const struct {
    const char *word;
    ValueKind kind;
  } kWords[] = {
      {"int", ValueKind::kInt32},      {"tinyint", ValueKind::kInt32},
      {"smallint", ValueKind::kInt32}, {"mediumint", ValueKind::kInt32},
      {"year", ValueKind::kInt32},     {"date", ValueKind::kDate},
      {"time", ValueKind::kTime},      {"bool", ValueKind::kBool},
      {"boolean", ValueKind::kBool},   {"float", ValueKind::kFloat},
      {"double", ValueKind::kDouble},  {"decimal", ValueKind::kDouble},
      {"bigint", ValueKind::kInt64},   {"timestamp", ValueKind::kTimestamp},
      {"enum", ValueKind::kBytes},     {"blob", ValueKind::kBytes},
      {"varchar", ValueKind::kBytes},  {"set", ValueKind::kBytes},
      {"tinyblob", ValueKind::kBytes}, {"mediumblob", ValueKind::kBytes},
      {"longblob", ValueKind::kBytes}, {"text", ValueKind::kBytes},
      {"tinytext", ValueKind::kBytes}, {"mediumtext", ValueKind::kBytes},
      {"longtext", ValueKind::kBytes}, {"char", ValueKind::kBytes},
  };
  for (const auto &entry : kWords) {
    if (word == entry.word) {
      *kind = entry.kind;
      return false;
    }
  }
  return true;
}

struct ColumnPlan {
  const std::string *name;
  const std::string *word;
  ValueKind kind;
  bool optional;  // SQL NULL can be kept as a null value
};

// One converted field; `present` false writes a null.
struct FieldValue {
  bool present = true;
  union {
    int64_t i64 = 0;
    int32_t i32;
    float f32;
    double f64;
    bool boolean;
  };
  parquet::ByteArray bytes;
};

// True when the text has no value of the column's type.
bool Convert(ValueKind kind, const char *text, FieldValue *out) {
  switch (kind) {
    case ValueKind::kInt32:
      return ConvertInt32(text, &out->i32);
    case ValueKind::kDate:
      return ConvertDate(text, &out->i32);
    case ValueKind::kTime:
      return ConvertTime(text, &out->i32);
    case ValueKind::kBool:
      out->boolean = ConvertBool(text);
      return false;
    case ValueKind::kFloat:
      return ConvertFloat(text, &out->f32);
    case ValueKind::kDouble:
      return ConvertDouble(text, &out->f64);
    case ValueKind::kInt64:
      return ConvertInt64(text, &out->i64);
    case ValueKind::kTimestamp:
      return ConvertTimestamp(text, &out->i64);
    case ValueKind::kBytes:
      // Lent to the library for the one WriteBatch call, which copies it.
      out->bytes = parquet::ByteArray(static_cast<uint32_t>(std::strlen(text)),
                                      reinterpret_cast<const uint8_t *>(text));
      return false;
  }
  return true;
}

template <typename Writer, typename T>
int64_t WriteOne(parquet::ColumnWriter *column, bool present, const T &value) {
  const int16_t def_level = present ? 1 : 0;
  const int16_t rep_level = 1;
  auto *writer = static_cast<Writer *>(column);
  writer->WriteBatch(1, &def_level, &rep_level, &value);
  return writer->estimated_buffered_value_bytes();
}

int64_t WriteField(parquet::ColumnWriter *column, ValueKind kind, const FieldValue &v) {
  switch (kind) {
    case ValueKind::kInt32:
    case ValueKind::kDate:
    case ValueKind::kTime:
      return WriteOne<parquet::Int32Writer>(column, v.present, v.i32);
    case ValueKind::kBool:
      return WriteOne<parquet::BoolWriter>(column, v.present, v.boolean);
    case ValueKind::kFloat:
      return WriteOne<parquet::FloatWriter>(column, v.present, v.f32);
    case ValueKind::kDouble:
      return WriteOne<parquet::DoubleWriter>(column, v.present, v.f64);
    case ValueKind::kInt64:
    case ValueKind::kTimestamp:
      return WriteOne<parquet::Int64Writer>(column, v.present, v.i64);
    case ValueKind::kBytes:
      return WriteOne<parquet::ByteArrayWriter>(column, v.present, v.bytes);
  }
  return 0;
}

}  // namespace

bool TaskJob::writeData(orvel::CPgResult &result, int32_t nrow) {
  std::lock_guard<std::mutex> guard(r_lock_);
  try {
    std::vector<ColumnPlan> plan;
    int index = 0;
    for (const auto &column : g_columns) {
      ColumnPlan p{&column.first, &column.second, ValueKind::kBytes, false};
      if (KindOfWord(column.second, &p.kind)) {
        std::cerr << "column " << column.first << " has the unsupported type " << column.second
                  << std::endl;
        return true;
      }
      p.optional = file_writer_->descr(index++)->max_definition_level() > 0;
      plan.push_back(p);
    }

    std::vector<FieldValue> row_values(plan.size());
    for (int32_t k = 0; k < nrow; ++k) {
      needNewRgWriter();
      orvel::CPgResRow &row = result[static_cast<uint32_t>(k)];
      // The whole row is converted before any of it is written, so a value
      // that fails the batch leaves no row with a missing column behind.
      for (size_t i = 0; i < plan.size(); ++i) {
        const char *text = row[plan[i].name->c_str()];
        FieldValue &value = row_values[i];
        value.present = true;
        if (!Convert(plan[i].kind, text, &value)) continue;
        // SQL NULL arrives as "NULL"; a nullable column keeps it as a null.
        if (plan[i].optional && std::strcmp(text, "NULL") == 0) {
          value.present = false;
          continue;
        }
        std::cerr << "convert value failed, column: " << *plan[i].name
                  << ", type: " << *plan[i].word << ", value: " << text << std::endl;
        return true;
      }
      for (size_t i = 0; i < plan.size(); ++i) {
        updateEstimatedBytes(
            WriteField(rg_writer->column(static_cast<int>(i)), plan[i].kind, row_values[i]));
      }
    }
  } catch (const std::exception &e) {
    std::cerr << "write parquet data failed, " << e.what() << std::endl;
    return true;
  }
  return false;
}

void TaskJob::needNewRgWriter() {
  const int64_t sum =
      rg_writer->total_bytes_written() + rg_writer->total_compressed_bytes() + estimated_bytes_;
  if (sum > row_group_size_) {
    rg_writer->Close();
    rg_writer = file_writer_->AppendBufferedRowGroup();
    estimated_bytes_ = 0;
  }
}
