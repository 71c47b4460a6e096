#ifndef ORVEL_COMMON_PG_RESULT_H_
#define ORVEL_COMMON_PG_RESULT_H_

#include <libpq-fe.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdc_error.h"

namespace orvel {

// One row of a PostgreSQL result: an owned copy of every non-empty field.
// libpq gives SQL NULL as an empty text, so SQL NULL, an empty text and a
// column name the row does not know all read as the shared text "NULL".
class CPgResRow {
 public:
  // Copies the name map; the row has no values until init.
  explicit CPgResRow(const std::map<std::string, int32_t> &si_map);
  CPgResRow(const CPgResRow &) = delete;
  CPgResRow &operator=(const CPgResRow &) = delete;

  // `value` holds `field_num` zero-terminated texts of the lengths in `lens`.
  void init(const char *const *value, const uint64_t *lens, uint32_t field_num);

  // The value of the column `name` (exact bytes), valid as long as the row.
  const char *operator[](const char *name) const;
  // The value of the column at `index` (0 first, as selected), read like a
  // value by name; an index beyond the row's columns reads "NULL".
  const char *operator[](uint64_t index) const;

 private:
  std::vector<std::unique_ptr<char[]>> result_;  // empty entry: "NULL"
  std::map<std::string, int32_t> si_map_;
  uint32_t num_ = 0;
};

// All rows of the last query run into it, with the column maps, and the row
// count of the last command. Everything is copied out of libpq's result.
class CPgResult : public ErrorBase {
 public:
  CPgResult() = default;
  ~CPgResult() override;
  CPgResult(const CPgResult &) = delete;
  CPgResult &operator=(const CPgResult &) = delete;

  // Replaces rows and maps with those of `res` (status PGRES_TUPLES_OK); the
  // caller releases `res`. Always true. Of two columns with the same name the
  // later one is read by that name.
  bool Parse(const PGresult *res);
  // Forgets rows and maps; the affected count stays.
  void Clear();

  void SetAffectedNum(int32_t affected_num) { affected_num_ = affected_num; }
  int32_t GetAffectedNum() const { return affected_num_; }

  uint32_t GetNumRows() const { return static_cast<uint32_t>(row_vec_.size()); }
  // Columns of the last query; 0 after Clear.
  uint32_t GetNumFields() const { return field_num_; }
  // The row at `index`, which must be below GetNumRows() (checked: a bad
  // index stops the process).
  CPgResRow &operator[](uint32_t index);

 private:
  int32_t affected_num_ = 0;
  uint32_t field_num_ = 0;
  std::map<std::string, int32_t> si_map_;
  std::map<int32_t, std::string> is_map_;
  std::vector<std::unique_ptr<CPgResRow>> row_vec_;
};

}  // namespace orvel

#endif  // ORVEL_COMMON_PG_RESULT_H_
