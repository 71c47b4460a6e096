// Writing the rows of fetched batches into buffered row groups: the part of
// TaskJob that runs under r_lock_.

#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "column_plan.h"
#include "common/pg_conn.h"
#include "parquet/column_writer.h"
#include "parquet/exception.h"
#include "parquet/file_writer.h"
#include "schema_mapping.h"
#include "task_job.h"

namespace {

template <typename Writer, typename T>
int64_t WriteOne(parquet::ColumnWriter *column, bool present, const T &value) {
  const int16_t def_level = present ? 1 : 0;
  const int16_t rep_level = 1;
  auto *writer = static_cast<Writer *>(column);
  writer->WriteBatch(1, &def_level, &rep_level, &value);
  return writer->estimated_buffered_value_bytes();
}

int64_t WriteField(parquet::ColumnWriter *column, parquet::Type::type physical,
                   const FieldValue &v) {
  switch (physical) {
    case parquet::Type::INT32:
      return WriteOne<parquet::Int32Writer>(column, v.present, v.i32);
    case parquet::Type::BOOLEAN:
      return WriteOne<parquet::BoolWriter>(column, v.present, v.boolean);
    case parquet::Type::FLOAT:
      return WriteOne<parquet::FloatWriter>(column, v.present, v.f32);
    case parquet::Type::DOUBLE:
      return WriteOne<parquet::DoubleWriter>(column, v.present, v.f64);
    case parquet::Type::INT64:
      return WriteOne<parquet::Int64Writer>(column, v.present, v.i64);
    case parquet::Type::BYTE_ARRAY:
      return WriteOne<parquet::ByteArrayWriter>(column, v.present, v.bytes);
    default:
      throw parquet::ParquetException("no writer for the physical type of the column");
  }
}

// The values of a row are the result's fields by position, as selected in
// the column map's order: a name the compute node cut or changed must not
// turn a column into a column of "NULL"s.
bool CheckFieldCount(const orvel::CPgResult &result, const std::vector<ColumnPlan> &plan) {
  const size_t fields = result.GetNumFields();
  if (fields == plan.size()) return false;
  std::cerr << "batch result has " << fields << " columns for the " << plan.size()
            << " columns of the table";
  if (fields < plan.size()) std::cerr << ", none for column " << plan[fields].name;
  std::cerr << std::endl;
  return true;
}

}  // namespace

bool TaskJob::writeData(orvel::CPgResult &result, int32_t nrow) {
  std::lock_guard<std::mutex> guard(r_lock_);
  try {
    if (plan_.empty() && PlanColumns(g_columns, *file_writer_->schema(), &plan_)) return true;
    if (CheckFieldCount(result, plan_)) return true;

    std::vector<FieldValue> row_values(plan_.size());
    for (int32_t k = 0; k < nrow; ++k) {
      needNewRgWriter();
      orvel::CPgResRow &row = result[static_cast<uint32_t>(k)];
      // The whole row is converted before any of it is written, so a value
      // that fails the batch leaves no row with a missing column behind.
      for (size_t i = 0; i < plan_.size(); ++i) {
        const char *text = row[static_cast<uint64_t>(i)];
        FieldValue &value = row_values[i];
        value.present = true;
        if (!ConvertField(plan_[i], text, &value)) continue;
        // SQL NULL arrives as "NULL"; a nullable column keeps it as a null.
        if (plan_[i].optional && std::strcmp(text, "NULL") == 0) {
          value.present = false;
          continue;
        }
        std::cerr << "convert value failed, column: " << plan_[i].name
                  << ", type: " << plan_[i].word << ", value: " << text << std::endl;
        return true;
      }
      for (size_t i = 0; i < plan_.size(); ++i) {
        updateEstimatedBytes(
            WriteField(rg_writer->column(static_cast<int>(i)), plan_[i].physical, row_values[i]));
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
