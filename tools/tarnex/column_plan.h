#ifndef TOOLS_TARNEX_COLUMN_PLAN_H_
#define TOOLS_TARNEX_COLUMN_PLAN_H_

// How each column of the export turns the text of one of its fields into the
// value it writes; made once per export from the column map and the file's
// schema, then used for every row.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "column_types.h"
#include "parquet/schema.h"
#include "parquet/types.h"

struct ColumnPlan {
  std::string name;  // for messages
  std::string word;  // the DATA_TYPE word
  parquet::Type::type physical;
  ValueReading reading;
  int64_t min = 0, max = 0;  // kLeadingInteger: the values the leaf's annotation holds
  bool optional = false;     // SQL NULL can be kept as a null value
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

// The plan of every entry of `columns` (the column map), entry i for leaf i
// of `schema`. True, after a message on standard error and with `plan`
// untouched, when a word is outside the type table.
bool PlanColumns(const std::map<std::string, std::string> &columns,
                 const parquet::SchemaDescriptor &schema, std::vector<ColumnPlan> *plan);

// Converts `text` for `column` into `out`; true when the text has no value of
// the column's type that its readers would read back exactly. A text of the
// byte-array words is lent, not copied: it must outlive the write of `out`.
bool ConvertField(const ColumnPlan &column, const char *text, FieldValue *out);

#endif  // TOOLS_TARNEX_COLUMN_PLAN_H_
