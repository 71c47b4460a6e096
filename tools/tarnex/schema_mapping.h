#ifndef TARNEX_SCHEMA_MAPPING_H_
#define TARNEX_SCHEMA_MAPPING_H_

// Turns the table's SQL column list into the Parquet schema of the export,
// and the codec word of the command line into the writer's codec.

#include <map>
#include <memory>
#include <string>

#include "arrow/util/compression.h"
#include "discovery.h"
#include "parquet/schema.h"
#include "parquet/types.h"

// Column name -> DATA_TYPE word, in ascending (unsigned) byte order of the
// names: the one column order of the export (schema leaves, select list,
// written values). Filled once by SetupSchema before any worker starts.
extern std::map<std::string, std::string> g_columns;

// Locates g_schema.g_table through `pg_conn`, reads its columns on the
// shard's master storage node (database `db` + "_$$_" + g_schema) with the
// account meta_user/meta_passwd, fills g_columns and sets `schema`. True on
// failure, after its message where there is one; `schema` is then untouched.
bool SetupSchema(CPGConnPtr pg_conn, const std::string &db, const std::string &meta_user,
                 const std::string &meta_passwd,
                 std::shared_ptr<parquet::schema::GroupNode> &schema);

// Physical type of a DATA_TYPE word; true (and `parquet_type` untouched) for
// a word outside the type table.
bool GetParquetType(const std::string &my_type, parquet::Type::type &parquet_type);

// Sets `converted_type` for a word annotated in the type table and leaves it
// alone for every other word; the caller starts from NONE. Always false.
bool GetParquetConvertedType(const std::string &my_type,
                             parquet::ConvertedType::type &converted_type);

// Codec of a codec word; for any other word prints the refusal on standard
// error, leaves `c_type` untouched and returns true.
bool GetCompressionType(const std::string &compression_type, arrow::Compression::type &c_type);

#endif  // TARNEX_SCHEMA_MAPPING_H_
