/*
 * Copies a libpq query result into owned rows. Parse rebuilds the name and index maps from the
 * column names, then gives each row a copy of the finished name map along with its copied field
 * texts. Unlike the MySQL holder, each Parse starts from empty.
 */
#include "common/pg_result.h"

#include <cstring>

#include "common/check.h"

namespace orvel {

namespace {
const char kNullText[] = "NULL";
}  // namespace

CPgResRow::CPgResRow(const std::map<std::string, int32_t> &si_map) : si_map_(si_map) {}

void CPgResRow::init(const char *const *value, const uint64_t *lens, uint32_t field_num) {
  num_ = field_num;
  result_.clear();
  result_.resize(field_num);
  for (uint32_t i = 0; i < field_num; ++i) {
    // An empty text, which is also how libpq gives SQL NULL, leaves the entry empty.
    if (value[i][0] == '\0') continue;
    result_[i].reset(new char[lens[i] + 1]);
    std::memcpy(result_[i].get(), value[i], lens[i]);
    result_[i][lens[i]] = '\0';
  }
}

const char *CPgResRow::operator[](const char *name) const {
  auto it = si_map_.find(name);
  if (it == si_map_.end() || it->second < 0) return kNullText;
  // Goes through the index form, which also guards a position beyond this row's fields.
  return (*this)[static_cast<uint64_t>(it->second)];
}

const char *CPgResRow::operator[](uint64_t index) const {
  if (index >= num_) return kNullText;
  const auto &field = result_[index];
  return field ? field.get() : kNullText;
}

CPgResult::~CPgResult() { Clear(); }

bool CPgResult::Parse(const PGresult *res) {
  Clear();
  field_num_ = static_cast<uint32_t>(PQnfields(res));
  for (uint32_t i = 0; i < field_num_; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    const char *name = PQfname(res, index);
    // A repeated name keeps the later index.
    si_map_[name] = index;
    is_map_[index] = name;
  }
  const int rows = PQntuples(res);
  // Scratch arrays reused for every row; init copies out of them.
  std::vector<const char *> values(field_num_);
  std::vector<uint64_t> lens(field_num_);
  row_vec_.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    for (uint32_t i = 0; i < field_num_; ++i) {
      lens[i] = static_cast<uint64_t>(PQgetlength(res, r, static_cast<int>(i)));
      values[i] = PQgetvalue(res, r, static_cast<int>(i));
    }
    auto row = std::make_unique<CPgResRow>(si_map_);
    row->init(values.data(), lens.data(), field_num_);
    row_vec_.push_back(std::move(row));
  }
  // No path fails; ExecuteQuery still tests the value.
  return true;
}

void CPgResult::Clear() {
  field_num_ = 0;
  si_map_.clear();
  is_map_.clear();
  row_vec_.clear();
}

CPgResRow &CPgResult::operator[](uint32_t index) {
  ORVEL_CHECK(index < row_vec_.size());
  return *row_vec_[index];
}

}  // namespace orvel
