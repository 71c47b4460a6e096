#ifndef ORVEL_COMMON_MYSQL_CONN_H_
#define ORVEL_COMMON_MYSQL_CONN_H_

#include <mysql.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "cdc_error.h"
#include "common/mysql_result.h"

namespace orvel {

// Attempts of the repeating statement operations; one second apart.
const int32_t stmt_retries = 5;

// Parameters of one MySQL connection.
struct MysqlOption {
  std::string ip_;
  std::string port_str_;  // for the caller; the connection reads port_num_
  uint32_t port_num_ = 0;
  std::string user_;
  std::string pwd_;
  uint32_t timeout_sec_ = 10;  // read and write timeout
  uint32_t connect_timeout_sec_ = 10;
  std::string charset_ = "utf8mb4";
  std::string database_;     // empty: none
  std::string socket_file_;  // empty: none
  // A server of the cluster's own kind: a connection that sendStmt opens
  // first sends "set enable_stmt_subxact=true".
  bool is_orvel_ = false;
};

// One MySQL connection, opened on demand. Operations returning bool return
// true on failure, with the text in getErr(). After the errors that leave the
// connection unusable it closes itself, so that the next statement opens a
// fresh one. A connection used by several threads is driven only through the
// locked operations sendStmtRetry, sendStmtSafe and sendStmtBatch.
class CMysqlConn : public ErrorBase {
 public:
  explicit CMysqlConn(const MysqlOption &option);
  ~CMysqlConn() override;
  CMysqlConn(const CMysqlConn &) = delete;
  CMysqlConn &operator=(const CMysqlConn &) = delete;

  bool connect();

  // Runs a text of one or more statements; `stmt` must be zero-terminated at
  // `stmt_len`. With a holder, every result set and affected-row count goes
  // into it (emptied once the server has accepted the text). No lock.
  bool sendStmt(const char *stmt, uint64_t stmt_len, MysqlResult *result);
  // sendStmt under the lock, up to stmt_retries attempts one second apart.
  bool sendStmtRetry(const char *stmt, uint64_t stmt_len, MysqlResult *result);
  bool sendStmtSafe(const std::string &stmt, MysqlResult *result);
  // One sendStmt under the lock.
  bool sendStmtBatch(const char *stmt, uint64_t stmt_len, MysqlResult *result);

  // Error number of the last failure (client or server number); never reset.
  int32_t getLastErrno() const { return last_errno_; }

 private:
  // Sets last_errno_ and the failure text of a statement; closes the
  // connection when told to or when the error number says it is unusable.
  void failStatement(const char *stmt, bool always_close);
  void close();

  MYSQL *mysql_conn_ = nullptr;
  const MysqlOption option_;
  int32_t last_errno_ = 0;
  std::mutex mux_;
};

}  // namespace orvel

#endif  // ORVEL_COMMON_MYSQL_CONN_H_
