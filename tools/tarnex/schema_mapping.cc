#include "schema_mapping.h"

#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "cli.h"
#include "sql_literal.h"
#include "table_location.h"

std::map<std::string, std::string> g_columns;

namespace {

struct TypeMapping {
  const char *word;
  parquet::Type::type physical;
  parquet::ConvertedType::type converted;
};

constexpr TypeMapping kTypeTable[] = {
    {"int", parquet::Type::INT32, parquet::ConvertedType::INT_32},
    {"tinyint", parquet::Type::INT32, parquet::ConvertedType::INT_8},
    {"smallint", parquet::Type::INT32, parquet::ConvertedType::INT_16},
    {"mediumint", parquet::Type::INT32, parquet::ConvertedType::INT_32},
    {"date", parquet::Type::INT32, parquet::ConvertedType::DATE},
    {"year", parquet::Type::INT32, parquet::ConvertedType::NONE},
    {"time", parquet::Type::INT32, parquet::ConvertedType::NONE},
    {"bool", parquet::Type::BOOLEAN, parquet::ConvertedType::NONE},
    {"boolean", parquet::Type::BOOLEAN, parquet::ConvertedType::NONE},
    {"float", parquet::Type::FLOAT, parquet::ConvertedType::NONE},
    {"double", parquet::Type::DOUBLE, parquet::ConvertedType::NONE},
    {"decimal", parquet::Type::DOUBLE, parquet::ConvertedType::NONE},
    {"bigint", parquet::Type::INT64, parquet::ConvertedType::INT_64},
    {"timestamp", parquet::Type::INT64, parquet::ConvertedType::TIMESTAMP_MICROS},
    {"enum", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::ENUM},
    {"set", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::NONE},
    {"blob", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::NONE},
    {"tinyblob", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::NONE},
    {"mediumblob", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::NONE},
    {"longblob", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::NONE},
    {"char", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::UTF8},
    {"varchar", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::UTF8},
    {"tinytext", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::UTF8},
    {"text", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::UTF8},
    {"mediumtext", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::UTF8},
    {"longtext", parquet::Type::BYTE_ARRAY, parquet::ConvertedType::UTF8},
};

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

const TypeMapping *FindType(const std::string &word) {
  for (const TypeMapping &mapping : kTypeTable) {
    if (word == mapping.word) return &mapping;
  }
  return nullptr;
}

// Reads the column list of g_table from the storage master node into
// g_columns and builds the schema. True on failure.
bool BuildSchema(CMysqlConnPtr mysql_conn, const std::string &db,
                 std::shared_ptr<parquet::schema::GroupNode> &schema) {
  const std::string sql =
      "select COLUMN_NAME, DATA_TYPE, IS_NULLABLE from INFORMATION_SCHEMA.COLUMNS where "
      "TABLE_NAME=" +
      MysqlStringLiteral(g_table) +
      " and TABLE_SCHEMA=" + MysqlStringLiteral(db + "_$$_" + g_schema);
  orvel::MysqlResult result;
  if (MySqlStmt(mysql_conn, sql, &result)) {
    std::cerr << "get table " << g_table << " column infos sql" << sql << " failed, "
              << mysql_conn->getErr();
    return true;
  }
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
    const parquet::Repetition::type repetition = std::strcmp(row["IS_NULLABLE"], "YES") == 0
                                                     ? parquet::Repetition::OPTIONAL
                                                     : parquet::Repetition::REQUIRED;
    parquet::Type::type physical;
    if (GetParquetType(type_word, physical)) return true;
    parquet::ConvertedType::type converted = parquet::ConvertedType::NONE;
    GetParquetConvertedType(type_word, converted);
    g_columns[name] = type_word;
    leaves[name] =
        parquet::schema::PrimitiveNode::Make(name, repetition, physical, converted, -1, -1, -1, -1);
  }

  parquet::schema::NodeVector fields;
  for (auto &leaf : leaves) fields.push_back(std::move(leaf.second));
  schema = std::static_pointer_cast<parquet::schema::GroupNode>(parquet::schema::GroupNode::Make(
      "schema", parquet::Repetition::REQUIRED, fields, parquet::ConvertedType::NONE, -1));
  return false;
}

}  // namespace

bool SetupSchema(CPGConnPtr pg_conn, const std::string &db, const std::string &meta_user,
                 const std::string &meta_passwd,
                 std::shared_ptr<parquet::schema::GroupNode> &schema) {
  CMysqlConnPtr mysql_conn = ConnectStorageMaster(pg_conn, meta_user, meta_passwd);
  if (!mysql_conn) return true;
  return BuildSchema(mysql_conn, db, schema);
}

bool GetParquetType(const std::string &my_type, parquet::Type::type &parquet_type) {
  const TypeMapping *mapping = FindType(my_type);
  if (mapping == nullptr) return true;
  parquet_type = mapping->physical;
  return false;
}

bool GetParquetConvertedType(const std::string &my_type,
                             parquet::ConvertedType::type &converted_type) {
  const TypeMapping *mapping = FindType(my_type);
  if (mapping != nullptr && mapping->converted != parquet::ConvertedType::NONE) {
    converted_type = mapping->converted;
  }
  return false;
}

bool GetCompressionType(const std::string &compression_type, arrow::Compression::type &c_type) {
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
