#include "table_location.h"

#include <cstdlib>
#include <iostream>
#include <limits>
#include <vector>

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

std::string RelationLookupSql(const std::string &relname, const std::string &ns) {
  return "select t1.oid, t1.relshardid from pg_class t1 where t1.relname=" +
         PgStringLiteral(relname) +
         " and t1.relnamespace=(select oid from pg_namespace where nspname=" + PgStringLiteral(ns) +
         ")";
}

// Runs the relation lookup of `relname` in `ns`; on success `presult` holds
// exactly one row. Failure messages name `table`, the exported table.
bool LookupRelation(CPGConnPtr pg_conn, const std::string &relname, const std::string &ns,
                    const std::string &table, orvel::CPgResult *presult) {
  const std::string sql = RelationLookupSql(relname, ns);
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

// A relation identifier as the compute node renders it: schema-qualified
// when the schema is not on its search path, each part in double quotes when
// it needs them. `schema` stays as given for an unqualified identifier.
void SplitRelationIdentifier(const std::string &rendered, std::string *schema, std::string *name) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < rendered.size(); ++i) {
    const char c = rendered[i];
    if (c == '.') {
      parts.emplace_back();
    } else if (c != '"') {
      parts.back() += c;
    } else {
      for (++i; i < rendered.size(); ++i) {
        if (rendered[i] != '"') {
          parts.back() += rendered[i];
        } else if (i + 1 < rendered.size() && rendered[i + 1] == '"') {
          parts.back() += '"';
          ++i;
        } else {
          break;
        }
      }
    }
  }
  *name = parts.back();
  if (parts.size() > 1) *schema = parts[parts.size() - 2];
}

// Resolves the table's shard: its own, its first leaf partition's, or, for
// the "any shard" id, the first shard the compute node lists. True on failure.
bool ResolveShard(CPGConnPtr pg_conn, orvel::CPgResult *presult, int32_t *shard_id) {
  if (LookupRelation(pg_conn, g_table, g_schema, g_table, presult)) return true;
  const int32_t oid = CatalogueNumber((*presult)[0]["oid"]);
  const int32_t relshardid = CatalogueNumber((*presult)[0]["relshardid"]);
  *shard_id = 0;
  if (relshardid != 0) {
    *shard_id = relshardid;
  } else if (GetPartitonTableId(pg_conn, g_schema, oid, *shard_id)) {
    return true;
  }
  if (*shard_id != kAnyShardId) return false;

  const std::string sql = "select id from pg_shard limit 1";
  if (PgSqlStmt(pg_conn, sql, presult)) {
    std::cerr << "get reshardid sql " << sql << " failed, " << pg_conn->getErr() << "\n";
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

bool GetPartitonTableId(CPGConnPtr pg_conn, const std::string &ns, int32_t oid, int32_t &shard_id) {
  orvel::CPgResult result;
  int32_t parent = oid;
  while (true) {
    const std::string sql = orvel::string_sprintf(
        "SELECT c.oid::pg_catalog.regclass, pg_catalog.pg_get_expr(c.relpartbound, c.oid) FROM "
        "pg_catalog.pg_class c, pg_catalog.pg_inherits i WHERE c.oid=i.inhrelid AND i.inhparent = "
        "'%d' ORDER BY c.oid::pg_catalog.regclass::pg_catalog.text;",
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
    // A partition may live in another schema than its parent, next to a
    // namesake in the parent's schema.
    std::string partition_ns = ns, partition;
    SplitRelationIdentifier(result[0]["oid"], &partition_ns, &partition);
    if (LookupRelation(pg_conn, partition, partition_ns, g_table, &result)) return true;
    const int32_t partition_shard = CatalogueNumber(result[0]["relshardid"]);
    if (partition_shard != 0) {
      shard_id = partition_shard;
      return false;
    }
    parent = CatalogueNumber(result[0]["oid"]);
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
