/*
 * Turns the exported table's SQL column list into the Parquet schema, and a codec word into an
 * Arrow codec. SetupSchema connects to the shard's master storage node and passes that connection
 * to BuildSchema. BuildSchema queries INFORMATION_SCHEMA.COLUMNS, records each column's DATA_TYPE
 * in g_columns and makes one Parquet leaf for each column. The per-word helpers use the same type
 * table through LookupColumnType, but they pass the sign as false.
 */
#include "schema_mapping.h"

#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "cli.h"
#include "column_types.h"
#include "common/util.h"
#include "sql_literal.h"
#include "table_location.h"

// Because std::map iterates in key order, the column names give the one order that the schema
// leaves and the written values share.
std::map<std::string, std::string> g_columns;

namespace {

// Pairs a command-line codec word with the Arrow codec it selects.
struct CodecMapping {
  const char *word;
  arrow::Compression::type codec;
};

// The codecs the Parquet writer accepts; lz4_frame, lzo and bz2 are not among them.
constexpr CodecMapping kCodecTable[] = {
    {"uncompressed", arrow::Compression::UNCOMPRESSED},
    {"snappy", arrow::Compression::SNAPPY},
    {"gzip", arrow::Compression::GZIP},
    {"brotli", arrow::Compression::BROTLI},
    {"zstd", arrow::Compression::ZSTD},
    {"lz4", arrow::Compression::LZ4},
    {"lz4_hadoop", arrow::Compression::LZ4_HADOOP},
};

// The storage node's COLUMN_TYPE, such as "int(10) unsigned zerofill", names
// the sign that DATA_TYPE leaves out.
bool IsUnsigned(const std::string &column_type) {
  // Only a token equal to "unsigned" as a whole counts, so a DATA_TYPE-like word that merely
  // contains it does not.
  for (const std::string &word : orvel::Tokenize(column_type, " ")) {
    if (word == "unsigned") return true;
  }
  return false;
}

// Reads the column list of g_table from the storage master node into
// g_columns and builds the schema. True on failure.
bool BuildSchema(CMysqlConnPtr mysql_conn, const std::string &db,
                 std::shared_ptr<parquet::schema::GroupNode> &schema) {
  // Names reach the query only as literals from MysqlStringLiteral. The storage database is named
  // db + "_$$_" + g_schema, so db "sales" with schema "public" gives "sales_$$_public".
  const std::string sql =
      "select COLUMN_NAME, DATA_TYPE, IS_NULLABLE, COLUMN_TYPE from INFORMATION_SCHEMA.COLUMNS "
      "where "
      "TABLE_NAME=" +
      MysqlStringLiteral(g_table) +
      " and TABLE_SCHEMA=" + MysqlStringLiteral(db + "_$$_" + g_schema);
  orvel::MysqlResult result;
  if (MySqlStmt(mysql_conn, sql, &result)) {
    std::cerr << "get table " << g_table << " column infos sql" << sql << " failed, "
              << mysql_conn->getErr();
    return true;
  }
  // Zero rows means no table of that name exists in that storage database.
  if (result.GetRowsNum() == 0) {
    std::cerr << "get table " << g_table << " is not exist, please check\n";
    return true;
  }

  // Keyed like g_columns, so the leaves come out in its order.
  std::map<std::string, parquet::schema::NodePtr> leaves;
  for (uint32_t i = 0; i < result.GetRowsNum(); ++i) {
    orvel::SqlResRow &row = result[i];
    const std::string name = row["COLUMN_NAME"];
    const std::string type_word = row["DATA_TYPE"];
    // Only the exact text "YES" makes the leaf OPTIONAL; any other value makes it REQUIRED.
    const parquet::Repetition::type repetition = std::strcmp(row["IS_NULLABLE"], "YES") == 0
                                                     ? parquet::Repetition::OPTIONAL
                                                     : parquet::Repetition::REQUIRED;
    ColumnType type;
    if (LookupColumnType(type_word, IsUnsigned(row["COLUMN_TYPE"]), &type)) return true;
    g_columns[name] = type_word;
    // The four -1 arguments leave length, precision, scale and field id unset.
    leaves[name] = parquet::schema::PrimitiveNode::Make(name, repetition, type.physical,
                                                        type.converted, -1, -1, -1, -1);
  }

  parquet::schema::NodeVector fields;
  // Moving the leaves out of the name-ordered map makes leaf i match the i-th key of g_columns,
  // which the writers rely on when they match columns by position.
  for (auto &leaf : leaves) fields.push_back(std::move(leaf.second));
  // GroupNode::Make returns a generic NodePtr, so the result is cast back to GroupNode.
  schema = std::static_pointer_cast<parquet::schema::GroupNode>(parquet::schema::GroupNode::Make(
      "schema", parquet::Repetition::REQUIRED, fields, parquet::ConvertedType::NONE, -1));
  return false;
}

}  // namespace

bool SetupSchema(CPGConnPtr pg_conn, const std::string &db, const std::string &meta_user,
                 const std::string &meta_passwd,
                 std::shared_ptr<parquet::schema::GroupNode> &schema) {
  CMysqlConnPtr mysql_conn = ConnectStorageMaster(pg_conn, meta_user, meta_passwd);
  // An empty connection means the location stage failed and has already printed its message.
  if (!mysql_conn) return true;
  return BuildSchema(mysql_conn, db, schema);
}

bool GetParquetType(const std::string &my_type, parquet::Type::type &parquet_type) {
  ColumnType type;
  // The sign is passed as false, so a word maps the same way whether or not its column is
  // unsigned.
  if (LookupColumnType(my_type, false, &type)) return true;
  parquet_type = type.physical;
  return false;
}

bool GetParquetConvertedType(const std::string &my_type,
                             parquet::ConvertedType::type &converted_type) {
  ColumnType type;
  // Both an unknown word and an unannotated one leave converted_type as the caller set it, which
  // is why the function always returns false.
  if (!LookupColumnType(my_type, false, &type) && type.converted != parquet::ConvertedType::NONE) {
    converted_type = type.converted;
  }
  return false;
}

bool GetCompressionType(const std::string &compression_type, arrow::Compression::type &c_type) {
  // The match is exact and case-sensitive: "zstd" selects ZSTD, while "ZSTD" is refused.
  for (const CodecMapping &mapping : kCodecTable) {
    if (compression_type == mapping.word) {
      c_type = mapping.codec;
      return false;
    }
  }
  std::cerr << "Input compression type: " << compression_type
            << " is not supported, please check\n";
  return true;
}
