#ifndef ORVEL_COMMON_PG_CONN_H_
#define ORVEL_COMMON_PG_CONN_H_

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cdc_error.h"
#include "common/pg_result.h"

namespace orvel {

enum ENUM_SQL_CONNECT_TYPE : uint32_t {
  TCP_CONNECTION = 0,
  UNIX_DOMAIN_CONNECTION = 1,
};

// A setting that a session must hold: its name and its value exactly as
// current_setting() prints it ("off", "0", "3").
struct PGSessionSetting {
  std::string name;
  std::string value;
};

// Parameters of one PostgreSQL connection.
struct PGConnOption_ {
  ENUM_SQL_CONNECT_TYPE connection_type = TCP_CONNECTION;
  std::string ip;        // for TCP_CONNECTION
  std::string port_str;  // for the caller; the connection reads port_num
  uint32_t port_num = 0;
  std::string user;
  std::string password;
  std::string database;          // empty: "postgres"
  std::string sock_path;         // socket directory, for UNIX_DOMAIN_CONNECTION
  int32_t connect_timeout = 10;  // seconds
  // Settings that every session of this connection must hold, also after a
  // reconnect: asked for as startup options, then read back with one
  // statement; those that do not hold (a pooler may drop the startup options)
  // are set with SET and read back again. A session where one still does not
  // hold is closed and its Connect fails. Empty: none.
  std::vector<PGSessionSetting> settings;
  bool autocommit = true;  // not read: statements run in the server's default mode
};
typedef PGConnOption_ PGConnOption;

// One libpq connection. Connect/CheckIsConnected answer true on success,
// ExecuteQuery 0 or -1; a failure leaves its text in getErr() (never with the
// password) and, for statements, its SQLSTATE in GetErrnum(). Not for use by
// two threads at once.
class CPGConnection : public ErrorBase {
 public:
  explicit CPGConnection(PGConnOption option);
  ~CPGConnection() override;
  CPGConnection(const CPGConnection &) = delete;
  CPGConnection &operator=(const CPGConnection &) = delete;

  // Also fails when a setting of `settings` does not hold (SettingRefused()).
  bool Connect();
  // True when a handle is held (its libpq status is not consulted), after
  // connecting when none was held.
  bool CheckIsConnected();
  // Runs one statement into `pgResult`: a query replaces its rows, a command
  // sets its affected count. With `force_retry`, a statement that failed for
  // a lost connection (SQLSTATE 08006, 08003 or none) runs once more on a new
  // connection.
  int32_t ExecuteQuery(const char *sql_stmt, CPgResult *pgResult, bool force_retry);
  bool SetAutoCommit() { return true; }
  void Reconnect() { Close(); }
  void Close();

  // SQLSTATE of the last failed statement; all zero after a success.
  const char *GetErrnum() const { return last_errnum_; }
  // True when the last Connect reached the server but could not make the
  // session hold `settings` (they could not be read or set, or do not hold
  // after SET; the text then names each such setting and the value found).
  // Connecting again would meet the same settings.
  bool SettingRefused() const { return setting_refused_; }

 private:
  void SetErrnum(const char *sqlstate);
  // After the server accepted the session: makes `settings` hold (see
  // PGConnOption_); false with the text when they cannot be made to.
  bool HoldSettings();

  bool setting_refused_ = false;

  char last_errnum_[8] = {};
  PGconn *pg_conn_ = nullptr;
  bool reconnect_support_ = true;
  const PGConnOption pg_conn_option_;
};

}  // namespace orvel

#endif  // ORVEL_COMMON_PG_CONN_H_
