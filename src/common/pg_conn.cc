#include "common/pg_conn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace orvel {

namespace {

// The connection string has room for 1023 characters. A longer one is
// refused whole: cut short, it could lose or change its last pairs.
const size_t kMaxConninfoLength = 1023;

// One keyword='value' pair of libpq's keyword/value syntax. Quoting and the
// backslashes before quotes and backslashes keep a value that is empty or
// holds blanks, quotes or equals signs one whole value.
void AppendPair(std::string &conninfo, const char *keyword, const std::string &value) {
  if (!conninfo.empty()) conninfo += ' ';
  conninfo += keyword;
  conninfo += "='";
  for (char c : value) {
    if (c == '\'' || c == '\\') conninfo += '\\';
    conninfo += c;
  }
  conninfo += '\'';
}

// The startup options that ask for `settings`: "-c name=value" each, with a
// backslash before every blank and backslash of a value, as the server splits
// the options at unescaped blanks.
std::string StartupOptions(const std::vector<PGSessionSetting> &settings) {
  std::string options;
  for (const PGSessionSetting &setting : settings) {
    if (!options.empty()) options += ' ';
    options += "-c " + setting.name + "=";
    for (char c : setting.value) {
      if (c == ' ' || c == '\\') options += '\\';
      options += c;
    }
  }
  return options;
}

// `text` escaped by libpq's `escape` (PQescapeLiteral or PQescapeIdentifier)
// for this connection; empty when libpq refuses it.
std::string Escaped(char *(*escape)(PGconn *, const char *, size_t), PGconn *conn,
                    const std::string &text) {
  char *escaped = escape(conn, text.data(), text.size());
  if (escaped == nullptr) return std::string();
  std::string result(escaped);
  PQfreemem(escaped);
  return result;
}

// The server's message of a failed statement, without its line end.
std::string Failure(PGconn *conn, const PGresult *res) {
  std::string text = res != nullptr ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "no result" : text;
}

// The session's value of every setting in `settings`, in order, read with one
// statement; false with the server's message in `failure`. The function is
// named with its schema, so a schema on the account's search path cannot
// shadow it.
bool ReadSettings(PGconn *conn, const std::vector<PGSessionSetting> &settings,
                  std::vector<std::string> *found, std::string *failure) {
  std::string sql = "SELECT ";
  for (const PGSessionSetting &setting : settings) {
    if (sql.size() > 7) sql += ", ";
    sql += "pg_catalog.current_setting(" + Escaped(PQescapeLiteral, conn, setting.name) + ")";
  }
  PGresult *res = PQexec(conn, sql.c_str());
  const bool read = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1 &&
                    PQnfields(res) == static_cast<int>(settings.size());
  if (read) {
    found->clear();
    for (int i = 0; i < PQnfields(res); ++i) found->emplace_back(PQgetvalue(res, 0, i));
  } else {
    *failure = Failure(conn, res);
  }
  PQclear(res);
  return read;
}

}  // namespace

CPGConnection::CPGConnection(PGConnOption option) : pg_conn_option_(std::move(option)) {}

CPGConnection::~CPGConnection() { Close(); }

bool CPGConnection::Connect() {
  if (pg_conn_ != nullptr) {
    setErr("connection to pg already established");
    return false;
  }
  setting_refused_ = false;
  const PGConnOption &opt = pg_conn_option_;
  if (opt.connection_type != TCP_CONNECTION && opt.connection_type != UNIX_DOMAIN_CONNECTION) {
    setErr("connection type is not supported");
    return false;
  }
  const std::string &host = opt.connection_type == UNIX_DOMAIN_CONNECTION ? opt.sock_path : opt.ip;
  const std::string dbname = opt.database.empty() ? "postgres" : opt.database;

  // Two strings: the one for libpq, and the same without its password pair
  // for failure texts.
  std::string head, tail;
  AppendPair(head, "host", host);
  AppendPair(head, "port", std::to_string(opt.port_num));
  AppendPair(head, "user", opt.user);
  AppendPair(tail, "connect_timeout", std::to_string(opt.connect_timeout));
  AppendPair(tail, "dbname", dbname);
  if (!opt.settings.empty()) AppendPair(tail, "options", StartupOptions(opt.settings));
  std::string password_pair;
  AppendPair(password_pair, "password", opt.password);
  const std::string conninfo = head + ' ' + password_pair + ' ' + tail;
  const std::string shown = head + ' ' + tail;

  if (conninfo.size() > kMaxConninfoLength) {
    setErr("connection string longer than 1023 characters, conninfo: %s", shown.c_str());
    return false;
  }

  pg_conn_ = PQconnectdb(conninfo.c_str());
  if (pg_conn_ == nullptr) {
    setErr("PQconnectdb error by conninfo: %s", shown.c_str());
    return false;
  }
  if (PQstatus(pg_conn_) != CONNECTION_OK) {
    setErr("Connection to database failed: %s, conninfo: %s", PQerrorMessage(pg_conn_),
           shown.c_str());
    Close();
    return false;
  }
  if (!HoldSettings()) {
    // A session that broke meanwhile is a failed connection like any other.
    setting_refused_ = PQstatus(pg_conn_) == CONNECTION_OK;
    Close();
    return false;
  }
  return true;
}

bool CPGConnection::HoldSettings() {
  const std::vector<PGSessionSetting> &settings = pg_conn_option_.settings;
  if (settings.empty()) return true;
  std::vector<std::string> found;
  std::string failure;
  if (!ReadSettings(pg_conn_, settings, &found, &failure)) {
    setErr("reading the session settings failed: %s", failure.c_str());
    return false;
  }
  bool changed = false;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (found[i] == settings[i].value) continue;
    const std::string sql = "SET " + Escaped(PQescapeIdentifier, pg_conn_, settings[i].name) +
                            " = " + Escaped(PQescapeLiteral, pg_conn_, settings[i].value);
    PGresult *res = PQexec(pg_conn_, sql.c_str());
    if (PQresultStatus(res) != PGRES_COMMAND_OK) {
      setErr("session setting %s is %s and %s failed: %s", settings[i].name.c_str(),
             found[i].c_str(), sql.c_str(), Failure(pg_conn_, res).c_str());
      PQclear(res);
      return false;
    }
    PQclear(res);
    changed = true;
  }
  if (!changed) return true;

  if (!ReadSettings(pg_conn_, settings, &found, &failure)) {
    setErr("reading the session settings failed: %s", failure.c_str());
    return false;
  }
  std::string refused;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (found[i] == settings[i].value) continue;
    refused += (refused.empty() ? "" : "; ") + settings[i].name + " is " + found[i] + ", needed " +
               settings[i].value;
  }
  if (refused.empty()) return true;
  setErr("session settings do not hold, also after SET: %s", refused.c_str());
  return false;
}

bool CPGConnection::CheckIsConnected() {
  if (pg_conn_ != nullptr) return true;
  if (reconnect_support_) {
    if (Connect()) return true;
    SetErrnum("08000");
    return false;
  }
  setErr("PG connection is not established and reconnect is disabled");
  SetErrnum("08000");
  return false;
}

int32_t CPGConnection::ExecuteQuery(const char *sql_stmt, CPgResult *pgResult, bool force_retry) {
  std::memset(last_errnum_, 0, sizeof last_errnum_);
  if (!CheckIsConnected()) return -1;

  PGresult *res = PQexec(pg_conn_, sql_stmt);
  switch (PQresultStatus(res)) {
    case PGRES_COMMAND_OK:
      pgResult->SetAffectedNum(static_cast<int32_t>(std::strtol(PQcmdTuples(res), nullptr, 10)));
      PQclear(res);
      return 0;
    case PGRES_TUPLES_OK: {
      const bool parsed = pgResult->Parse(res);
      PQclear(res);
      return parsed ? 0 : -1;
    }
    default:
      break;
  }

  const char *sqlstate = PQresultErrorField(res, PG_DIAG_SQLSTATE);
  const bool connection_lost = sqlstate == nullptr || std::strcmp(sqlstate, "08006") == 0 ||
                               std::strcmp(sqlstate, "08003") == 0;
  if (connection_lost && force_retry) {
    PQclear(res);
    Reconnect();
    return ExecuteQuery(sql_stmt, pgResult, false);
  }
  if (sqlstate != nullptr) {
    setErr("execute query sql: %s failed, %s, %s", sql_stmt, sqlstate, PQresultErrorMessage(res));
    SetErrnum(sqlstate);
  } else {
    setErr("execute query sql: %s failed, 08006, pg server unalive", sql_stmt);
    SetErrnum("08006");
  }
  PQclear(res);
  return -1;
}

void CPGConnection::Close() {
  if (pg_conn_ == nullptr) return;
  PQfinish(pg_conn_);
  pg_conn_ = nullptr;
}

void CPGConnection::SetErrnum(const char *sqlstate) {
  std::snprintf(last_errnum_, sizeof last_errnum_, "%s", sqlstate);
}

}  // namespace orvel
