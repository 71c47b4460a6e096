#ifndef ORVEL_COMMON_MYSQL_RESULT_H_
#define ORVEL_COMMON_MYSQL_RESULT_H_

#include <mysql.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvel {

// One row of a MySQL result: an owned copy of every field. SQL NULL and a
// column name the row does not know both read as the shared text "NULL".
class SqlResRow {
 public:
  // Copies the name map as it stands now; the row has no fields until init.
  explicit SqlResRow(const std::map<std::string, int32_t> &si_map);
  virtual ~SqlResRow() = default;
  SqlResRow(const SqlResRow &) = delete;
  SqlResRow &operator=(const SqlResRow &) = delete;

  // `value` holds `field_num` pointers (empty for SQL NULL) to fields of the
  // byte lengths in `lens`; each field is copied and zero-terminated.
  void init(const char *const *value, const uint64_t *lens, uint32_t field_num);

  // The field of the column `name` (exact bytes), valid as long as the row.
  const char *operator[](const char *name) const;

 private:
  std::vector<std::unique_ptr<char[]>> result_;  // empty entry: SQL NULL
  std::map<std::string, int32_t> si_map_;
  uint32_t num_ = 0;
};

// Every row of every result set of one statement text, the column maps and
// the affected-row counts of the results that carried no rows.
class MysqlResult {
 public:
  MysqlResult() = default;
  virtual ~MysqlResult();
  MysqlResult(const MysqlResult &) = delete;
  MysqlResult &operator=(const MysqlResult &) = delete;

  // Appends the rows of one result set and frees the set. Does not empty the
  // holder first: the rows of several sets of one text stand side by side,
  // and the name map gathers the names of all sets. True (failure) when no
  // set is given.
  bool Parse(MYSQL_RES *raw_mysql_res);

  // Forgets rows, maps and per-result counts; the affected total stays.
  void Clear();

  // True when every name is a column of the holder (an empty list is).
  bool CheckFieldName(const std::vector<std::string> &field_names) const;

  // The row at `index`, which must be below GetRowsNum() (checked: a bad
  // index stops the process).
  SqlResRow &operator[](uint32_t index);
  uint32_t GetRowsNum() const { return static_cast<uint32_t>(result_vec_.size()); }

  void SetAffectedNum(uint64_t affected_num) { affected_num_ = affected_num; }
  void AppendAffectNum(int64_t affected_num);

  uint64_t GetAffectedNum() const { return affected_num_; }
  uint32_t GetAffectNumSize() const { return static_cast<uint32_t>(afnum_vec_.size()); }
  // The count of the `index`-th result without rows; must be below
  // GetAffectNumSize() (checked).
  uint64_t GetAffectNumByIndex(uint32_t index) const;
  uint32_t GetFieldsNum() const { return fields_num_; }

 private:
  uint64_t affected_num_ = 0;
  std::vector<std::unique_ptr<SqlResRow>> result_vec_;
  std::map<std::string, int32_t> column_index_map_;
  std::map<int32_t, std::string> index_column_map_;
  uint32_t fields_num_ = 0;
  std::vector<uint64_t> afnum_vec_;
};

}  // namespace orvel

#endif  // ORVEL_COMMON_MYSQL_RESULT_H_
