#include "table_location.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "cli.h"
#include "common/util.h"
#include "sql_literal.h"

namespace {

// Catalogue numbers are read as signed 32-bit values of their leading decimal
// digits (blanks and a sign allowed; "NULL" reads 0). Oids above 2^31 wrap to
// negative values, which the compute node's oid input turns back into the oid.
int32_t CatalogueNumber(const char *text) {
  long long value = std::strtoll(text, nullptr, 10);
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Oids go back into statements, so only the decimal text of an unsigned
// 32-bit value is taken; it is kept, like every catalogue number here, in 32
// signed bits, which the compute node's oid input reads back as the same oid.
bool ReadOid(const char *text, int32_t *oid) {
  const char *end = text + std::strlen(text);
  uint32_t value = 0;
  const std::from_chars_result read = std::from_chars(text, end, value);
  if (read.ec != std::errc() || read.ptr != end) {
    std::cerr << "catalogue oid " << text << " is not a number\n";
    return true;
  }
  *oid = static_cast<int32_t>(value);
  return false;
}

// Runs a relation lookup; on success `presult` holds exactly one row.
// Failure messages name `table`, the exported table.
bool LookupRelation(CPGConnPtr pg_conn, const std::string &sql, const std::string &table,
                    orvel::CPgResult *presult) {
  if (PgSqlStmt(pg_conn, sql, presult)) {
    std::cerr << "get table " << table << " relation shard sql " << sql << " failed, "
              << pg_conn->getErr() << "\n";
    return true;
  }
  if (presult->GetNumRows() != 1) {
    std::cerr << "get result tuple number too many\n";
    return true;
  }
  return false;
}

// Resolves the table's shard: its own, its first leaf partition's, or, for
// the "any shard" id, the first shard the compute node lists. True on failure.
bool ResolveShard(CPGConnPtr pg_conn, orvel::CPgResult *presult, int32_t *shard_id) {
  const std::string sql =
      "select t1.oid, t1.relshardid from pg_class t1 where t1.relname=" + PgStringLiteral(g_table) +
      " and t1.relnamespace=(select oid from pg_namespace where nspname=" +
      PgStringLiteral(g_schema) + ")";
  if (LookupRelation(pg_conn, sql, g_table, presult)) return true;
  const int32_t relshardid = CatalogueNumber((*presult)[0]["relshardid"]);
  *shard_id = 0;
  if (relshardid != 0) {
    *shard_id = relshardid;
  } else {
    int32_t oid = 0;
    if (ReadOid((*presult)[0]["oid"], &oid) || GetPartitonTableId(pg_conn, oid, *shard_id)) {
      return true;
    }
  }
  if (*shard_id != kAnyShardId) return false;

  const std::string any_sql = "select id from pg_shard limit 1";
  if (PgSqlStmt(pg_conn, any_sql, presult)) {
    std::cerr << "get reshardid sql " << any_sql << " failed, " << pg_conn->getErr() << "\n";
    return true;
  }
  if (presult->GetNumRows() != 1) {
    std::cerr << "get relshardid from comp node failed\n";
    return true;
  }
  *shard_id = CatalogueNumber((*presult)[0]["id"]);
  return false;
}

}  // namespace

bool GetPartitonTableId(CPGConnPtr pg_conn, int32_t oid, int32_t &shard_id) {
  orvel::CPgResult result;
  int32_t parent = oid;
  while (true) {
    const std::string sql = orvel::string_sprintf(
        "SELECT c.oid::pg_catalog.regclass, pg_catalog.pg_get_expr(c.relpartbound, c.oid), c.oid "
        "AS partition_oid FROM pg_catalog.pg_class c, pg_catalog.pg_inherits i WHERE "
        "c.oid=i.inhrelid AND i.inhparent = '%d' ORDER BY "
        "c.oid::pg_catalog.regclass::pg_catalog.text;",
        parent);
    if (PgSqlStmt(pg_conn, sql, &result)) {
      std::cerr << "get table " << parent << " sub_table sql " << sql << " failed, "
                << pg_conn->getErr() << "\n";
      return true;
    }
    if (result.GetNumRows() == 0) {
      std::cerr << "get sub table number is 0\n";
      return true;
    }
    // The printed name leaves out any schema on the session's search path,
    // and a namesake may live in the parent's schema: follow the oid.
    int32_t partition = 0;
    if (ReadOid(result[0]["partition_oid"], &partition)) return true;
    const std::string lookup =
        orvel::string_sprintf("select t1.relshardid from pg_class t1 where t1.oid='%d'", partition);
    if (LookupRelation(pg_conn, lookup, g_table, &result)) return true;
    const int32_t partition_shard = CatalogueNumber(result[0]["relshardid"]);
    if (partition_shard != 0) {
      shard_id = partition_shard;
      return false;
    }
    parent = partition;
  }
}

CMysqlConnPtr ConnectStorageMaster(CPGConnPtr pg_conn, const std::string &meta_user,
                                   const std::string &meta_passwd) {
  orvel::CPgResult result;
  int32_t shard_id = 0;
  if (ResolveShard(pg_conn, &result, &shard_id)) return nullptr;

  std::string sql =
      orvel::string_sprintf("select master_node_id from pg_shard where id=%d", shard_id);
  if (PgSqlStmt(pg_conn, sql, &result)) {
    std::cerr << "get master_node_id sql " << sql << " failed, " << pg_conn->getErr();
    return nullptr;
  }
  if (result.GetNumRows() != 1) {
    std::cerr << "get master_node_id from comp node failed\n";
    return nullptr;
  }
  const int32_t master_node_id = CatalogueNumber(result[0]["master_node_id"]);

  sql =
      orvel::string_sprintf("select hostaddr, port from pg_shard_node where shard_id=%d and id=%d",
                            shard_id, master_node_id);
  if (PgSqlStmt(pg_conn, sql, &result)) {
    std::cerr << "get storage master node sql " << sql << "failed, " << pg_conn->getErr();
    return nullptr;
  }
  if (result.GetNumRows() != 1) {
    std::cerr << "get storage master node from comp node failed " << result.GetNumRows() << "\n";
    return nullptr;
  }
  const std::string hostaddr = result[0]["hostaddr"];
  const std::string port = result[0]["port"];

  CMysqlConnPtr conn = ConnectMysql(hostaddr + ":" + port, meta_user, meta_passwd);
  if (!conn) {
    std::cerr << "connect host " << hostaddr << ":" << port << "storage node failed\n";
  }
  return conn;
}
