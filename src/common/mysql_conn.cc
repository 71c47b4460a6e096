/*
 * Wraps one MySQL client connection that is opened lazily by the first statement and can carry
 * several statements at once, whose result sets are read one after another into a MysqlResult.
 * Every operation returns true on failure and false on success, leaving the text in the inherited
 * error buffer and the client errno in last_errno_. sendStmtRetry and sendStmtBatch hold mux_
 * around sendStmt, which takes no lock itself. Errors that leave the connection unusable close it,
 * so the next statement reconnects.
 */
#include "common/mysql_conn.h"

#include <chrono>
#include <thread>

namespace orvel {

namespace {

// Sent once on every connection that sendStmt opens, when option_.is_orvel_ is set.
const char kSubxactStmt[] = "set enable_stmt_subxact=true";

// Errors after which the connection cannot be used any more: 2000 unknown
// error, 2006 server gone away, 2013 lost connection during query, 2014
// commands out of sync (client library), 4031 and 13730 (sent by the server).
bool IsClosingErrno(int32_t err) {
  for (int32_t closing : {2006, 2013, 2014, 13730, 4031, 2000}) {
    if (err == closing) return true;
  }
  return false;
}

// mysql_affected_rows' sign that reading a result failed.
const my_ulonglong kAffectedRowsError = ~static_cast<my_ulonglong>(0);

}  // namespace

CMysqlConn::CMysqlConn(const MysqlOption &option) : option_(option) {}

CMysqlConn::~CMysqlConn() { close(); }

bool CMysqlConn::connect() {
  if (mysql_conn_ != nullptr) {
    setErr("connection to mysql already established");
    return true;
  }
  mysql_conn_ = mysql_init(nullptr);
  unsigned int connect_timeout = option_.connect_timeout_sec_;
  unsigned int io_timeout = option_.timeout_sec_;
  mysql_options(mysql_conn_, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_options(mysql_conn_, MYSQL_OPT_READ_TIMEOUT, &io_timeout);
  mysql_options(mysql_conn_, MYSQL_OPT_WRITE_TIMEOUT, &io_timeout);
  mysql_options(mysql_conn_, MYSQL_SET_CHARSET_NAME, option_.charset_.c_str());
  mysql_options(mysql_conn_, MYSQL_DEFAULT_AUTH, "mysql_native_password");

  // Empty strings become null so the client library uses its own default instead of an empty name.
  const char *database = option_.database_.empty() ? nullptr : option_.database_.c_str();
  const char *socket = option_.socket_file_.empty() ? nullptr : option_.socket_file_.c_str();
  if (mysql_real_connect(mysql_conn_, option_.ip_.c_str(), option_.user_.c_str(),
                         option_.pwd_.c_str(), database, option_.port_num_, socket,
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    last_errno_ = static_cast<int32_t>(mysql_errno(mysql_conn_));
    setErr("mysql_real_connect faild, Errno: %d, info: %s", last_errno_, mysql_error(mysql_conn_));
    // Releases the handle from mysql_init, leaving mysql_conn_ null so that a later sendStmt tries
    // to connect again.
    close();
    return true;
  }
  return false;
}

bool CMysqlConn::sendStmt(const char *stmt, uint64_t stmt_len, MysqlResult *result) {
  if (mysql_conn_ == nullptr) {
    if (connect()) return true;
    if (option_.is_orvel_ && mysql_real_query(mysql_conn_, kSubxactStmt, sizeof kSubxactStmt - 1)) {
      // Without the setting the server's statements would behave otherwise:
      // never go on over this connection.
      failStatement(kSubxactStmt, true);
      return true;
    }
  }

  if (mysql_real_query(mysql_conn_, stmt, stmt_len)) {
    failStatement(stmt, false);
    return true;
  }

  if (result != nullptr) result->Clear();
  uint64_t affected_total = 0;
  // Each pass handles one result set: a set with rows is parsed or freed, while one without rows
  // adds its affected count; for two statements affecting 2 and then 3 rows, the counts 2 and 3
  // are appended and the total is set to 2, then 5.
  for (;;) {
    MYSQL_RES *res = mysql_store_result(mysql_conn_);
    if (res != nullptr) {
      if (result != nullptr) {
        result->Parse(res);
      } else {
        mysql_free_result(res);
      }
    } else {
      my_ulonglong affected = mysql_affected_rows(mysql_conn_);
      // An affected count with all bits set means reading the result failed; the remaining results
      // are not read.
      if (affected == kAffectedRowsError) {
        last_errno_ = static_cast<int32_t>(mysql_errno(mysql_conn_));
        setErr("%s", mysql_error(mysql_conn_));
        return true;
      }
      affected_total += affected;
      if (result != nullptr) {
        result->AppendAffectNum(static_cast<int64_t>(affected));
        result->SetAffectedNum(affected_total);
      }
    }

    // Negative means no more results (success), zero means another result follows, positive means
    // the next statement failed.
    int next = mysql_next_result(mysql_conn_);
    if (next < 0) return false;
    if (next > 0) {
      failStatement(stmt, false);
      return true;
    }
  }
}

void CMysqlConn::failStatement(const char *stmt, bool always_close) {
  last_errno_ = static_cast<int32_t>(mysql_errno(mysql_conn_));
  // Only the listed errnos, or the subxact setting failing, drop the connection; other errors keep
  // it for the next call.
  if (always_close || IsClosingErrno(last_errno_)) {
    setErr("execute query failed [this lead to connection closed]: %s, error number: %d, sql: %s",
           mysql_error(mysql_conn_), last_errno_, stmt);
    close();
  } else {
    setErr("execute query failed: %s, error number: %d, sql: %s ", mysql_error(mysql_conn_),
           last_errno_, stmt);
  }
}

bool CMysqlConn::sendStmtRetry(const char *stmt, uint64_t stmt_len, MysqlResult *result) {
  std::lock_guard<std::mutex> lock(mux_);
  // Starts as failure, so a non-positive stmt_retries reports failure without sending anything.
  bool failed = true;
  for (int32_t attempt = 0; attempt < stmt_retries; ++attempt) {
    failed = sendStmt(stmt, stmt_len, result);
    if (!failed) break;
    // The pause happens while mux_ is held, so other callers of the locked methods wait through
    // every retry.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return failed;
}

bool CMysqlConn::sendStmtSafe(const std::string &stmt, MysqlResult *result) {
  return sendStmtRetry(stmt.c_str(), stmt.size(), result);
}

bool CMysqlConn::sendStmtBatch(const char *stmt, uint64_t stmt_len, MysqlResult *result) {
  std::lock_guard<std::mutex> lock(mux_);
  return sendStmt(stmt, stmt_len, result);
}

void CMysqlConn::close() {
  // Without a handle this returns at once, so the destructor after an earlier close does nothing.
  if (mysql_conn_ == nullptr) return;
  mysql_close(mysql_conn_);
  mysql_conn_ = nullptr;
}

}  // namespace orvel
