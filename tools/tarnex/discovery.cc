#include "discovery.h"

#include <chrono>
#include <iostream>
#include <limits>
#include <thread>

#include "common/util.h"

namespace {

constexpr int kConnectAttempts = 5;
constexpr int kStatementAttempts = 5;
constexpr std::chrono::seconds kConnectPause(1);
constexpr std::chrono::seconds kStatementPause(2);

// The value of the leading decimal digits of a port text, 0 when it has none
// (a NULL port arrives as the text "NULL").
uint32_t LeadingPortNumber(const std::string &text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

const std::vector<orvel::PGSessionSetting> &ExportSessionSettings() {
  static const std::vector<orvel::PGSessionSetting> settings = {
      // The batch statements carry no ORDER BY, so every statement must read
      // the table's rows in one and the same order: no scan that starts where
      // another scan of the table is (synchronized sequential scans) ...
      {"synchronize_seqscans", "off"},
      // ... no parallel plan, whose Gather interleaves its workers' rows ...
      {"max_parallel_workers_per_gather", "0"},
      // ... and one plan for every batch: the sequential scan. Each batch is
      // planned on its own, costed by the share of the table that LIMIT and
      // OFFSET ask for, so where an index holds every selected column the
      // first batches could read the heap and later ones the index.
      {"enable_seqscan", "on"},
      {"enable_indexscan", "off"},
      {"enable_indexonlyscan", "off"},
      {"enable_bitmapscan", "off"},
      // The values arrive as text: floating-point numbers in a form that
      // reads back exactly (shortest exact form from version 12, 17 and 9
      // significant digits before), not rounded to 15 and 6 digits.
      {"extra_float_digits", "3"},
      // Dates, timestamps and intervals in the forms the conversion reads
      // (ISO dates and timestamps with a numeric zone offset; intervals as
      // [-]hh:mm:ss), whatever style the node or the account prints by
      // default. The date order only steers input, which no batch has.
      {"DateStyle", "ISO, MDY"},
      {"IntervalStyle", "postgres"},
  };
  return settings;
}

CMysqlConnPtr ConnectMysql(const std::string &host, const std::string &meta_user,
                           const std::string &meta_passwd) {
  const std::size_t colon = host.rfind(':');
  orvel::MysqlOption option;
  option.ip_ = colon == std::string::npos ? host : host.substr(0, colon);
  option.port_str_ = colon == std::string::npos ? host : host.substr(colon + 1);
  option.port_num_ = LeadingPortNumber(option.port_str_);
  option.user_ = meta_user;
  option.pwd_ = meta_passwd;

  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    auto conn = std::make_shared<orvel::CMysqlConn>(option);
    if (!conn->connect()) return conn;
    std::cerr << "mysql host " << host << " connect failed, " << conn->getErr() << "\n";
    conn.reset();
    std::this_thread::sleep_for(kConnectPause);
  }
  return nullptr;
}

bool MySqlStmt(CMysqlConnPtr conn, const std::string &sql, orvel::MysqlResult *result) {
  return conn->sendStmtRetry(sql.c_str(), sql.size(), result);
}

CPGConnPtr GetPgConn(const ConnParam &pg_param, const std::string &database,
                     bool *setting_refused) {
  orvel::PGConnOption option;
  option.ip = std::get<0>(pg_param);
  option.port_num = LeadingPortNumber(std::get<1>(pg_param));
  option.user = std::get<2>(pg_param);
  option.password = std::get<3>(pg_param);
  option.database = database;
  option.settings = ExportSessionSettings();

  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    auto conn = std::make_shared<orvel::CPGConnection>(option);
    if (conn->Connect()) return conn;
    std::cerr << "connect pg host " << std::get<0>(pg_param) << ":" << std::get<1>(pg_param)
              << " failed, " << conn->getErr() << "\n";
    // The node's settings are the same at every attempt.
    if (conn->SettingRefused()) {
      if (setting_refused != nullptr) *setting_refused = true;
      return nullptr;
    }
    conn.reset();
    std::this_thread::sleep_for(kConnectPause);
  }
  return nullptr;
}

bool PgSqlStmt(CPGConnPtr conn, const std::string &sql, orvel::CPgResult *presult) {
  for (int attempt = 0; attempt < kStatementAttempts; ++attempt) {
    if (conn->ExecuteQuery(sql.c_str(), presult, false) != -1) return false;
    std::cerr << "pg execute sql " << sql << " failed, " << conn->getErr() << "\n";
    std::this_thread::sleep_for(kStatementPause);
  }
  return true;
}

bool GetConnPgParams(const std::string &meta_dbs, const std::string &meta_user,
                     const std::string &meta_pwd, int32_t cluster_id,
                     std::vector<ConnParam> &pg_params) {
  CMysqlConnPtr conn;
  for (const std::string &server : orvel::Tokenize(meta_dbs, ",")) {
    conn = ConnectMysql(server, meta_user, meta_pwd);
    if (conn) break;
  }
  if (!conn) {
    std::cerr << "connect meta_dbs " << meta_dbs << " failed\n";
    return true;
  }

  const std::string sql = orvel::string_sprintf(
      "select hostaddr, port, user_name, passwd from %s.comp_nodes where db_cluster_id=%d and "
      "status<>'deleted'",
      "orvel_metadata_db", cluster_id);
  orvel::MysqlResult result;
  if (MySqlStmt(conn, sql, &result)) {
    // No line end: the caller's message continues this line.
    std::cerr << "get comp_nodes sql " << sql << " failed, " << conn->getErr();
    return true;
  }
  for (uint32_t i = 0; i < result.GetRowsNum(); ++i) {
    orvel::SqlResRow &row = result[i];
    pg_params.emplace_back(row["hostaddr"], row["port"], row["user_name"], row["passwd"]);
  }
  return false;
}

// One pass already gives every node five attempts a second apart; a second
// pass that opens nothing either shows the nodes stay down, and further
// passes would only put off the failure.
bool OpenPgConnections(const std::vector<ConnParam> &pg_params, const std::string &database,
                       int32_t thread_num, std::vector<CPGConnPtr> *pg_conns) {
  const std::size_t wanted = thread_num > 0 ? static_cast<std::size_t>(thread_num) : 0;
  int idle_passes = 0;
  while (pg_conns->size() < wanted && idle_passes < kIdlePassLimit && !pg_params.empty()) {
    bool opened = false;
    for (const ConnParam &param : pg_params) {
      bool setting_refused = false;
      CPGConnPtr conn = GetPgConn(param, database, &setting_refused);
      if (setting_refused) return true;
      if (!conn) continue;
      pg_conns->push_back(conn);
      opened = true;
      if (pg_conns->size() == wanted) return false;
    }
    idle_passes = opened ? 0 : idle_passes + 1;
  }
  return pg_conns->empty() || pg_conns->size() < wanted;
}
