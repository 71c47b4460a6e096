/*
 * Copies MySQL result sets into owned rows. Parse reads one set's column names into the holder's
 * maps, then builds one SqlResRow per fetched row and frees the set; each row carries a copy of
 * the name map as it stood at that moment. Several sets of one text accumulate until Clear, and
 * the affected-row counts of rowless results are kept in a separate list.
 */
#include "common/mysql_result.h"

#include <cstring>

#include "common/check.h"

namespace orvel {

namespace {
const char kNullText[] = "NULL";
}  // namespace

SqlResRow::SqlResRow(const std::map<std::string, int32_t> &si_map) : si_map_(si_map) {}

void SqlResRow::init(const char *const *value, const uint64_t *lens, uint32_t field_num) {
  num_ = field_num;
  result_.clear();
  result_.resize(field_num);
  for (uint32_t i = 0; i < field_num; ++i) {
    // A null pointer is SQL NULL: the entry stays empty and reads as "NULL".
    if (value[i] == nullptr) continue;
    // One extra byte holds the terminator after the lens[i] copied bytes.
    result_[i].reset(new char[lens[i] + 1]);
    std::memcpy(result_[i].get(), value[i], lens[i]);
    result_[i][lens[i]] = '\0';
  }
}

const char *SqlResRow::operator[](const char *name) const {
  auto it = si_map_.find(name);
  if (it == si_map_.end()) return kNullText;
  // A name taken over from an earlier, wider result set of the same text may
  // point past this row's fields.
  if (it->second < 0 || static_cast<uint32_t>(it->second) >= num_) return kNullText;
  const auto &field = result_[it->second];
  return field ? field.get() : kNullText;
}

MysqlResult::~MysqlResult() { Clear(); }

bool MysqlResult::Parse(MYSQL_RES *raw_mysql_res) {
  if (raw_mysql_res == nullptr) return true;
  // Overwritten by each set, so it gives the column count of the last set parsed.
  fields_num_ = mysql_num_fields(raw_mysql_res);
  const MYSQL_FIELD *fields = mysql_fetch_fields(raw_mysql_res);
  for (uint32_t i = 0; i < fields_num_; ++i) {
    const int32_t pos = static_cast<int32_t>(i);
    // A name seen in an earlier set, or twice in this one, now maps to this position.
    column_index_map_[fields[i].name] = pos;
    index_column_map_[pos] = fields[i].name;
  }
  while (MYSQL_ROW row = mysql_fetch_row(raw_mysql_res)) {
    const unsigned long *lens = mysql_fetch_lengths(raw_mysql_res);
    auto res_row = std::make_unique<SqlResRow>(column_index_map_);
    res_row->init(row, lens, fields_num_);
    result_vec_.push_back(std::move(res_row));
  }
  mysql_free_result(raw_mysql_res);
  return false;
}

void MysqlResult::Clear() {
  result_vec_.clear();
  column_index_map_.clear();
  index_column_map_.clear();
  afnum_vec_.clear();
  fields_num_ = 0;
}

bool MysqlResult::CheckFieldName(const std::vector<std::string> &field_names) const {
  for (const auto &name : field_names) {
    if (column_index_map_.find(name) == column_index_map_.end()) return false;
  }
  return true;
}

SqlResRow &MysqlResult::operator[](uint32_t index) {
  ORVEL_CHECK(index < result_vec_.size());
  return *result_vec_[index];
}

void MysqlResult::AppendAffectNum(int64_t affected_num) {
  // A negative count wraps: -1 is stored as 18446744073709551615.
  afnum_vec_.push_back(static_cast<uint64_t>(affected_num));
}

uint64_t MysqlResult::GetAffectNumByIndex(uint32_t index) const {
  ORVEL_CHECK(index < afnum_vec_.size());
  return afnum_vec_[index];
}

}  // namespace orvel
