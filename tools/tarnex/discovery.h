#ifndef TARNEX_DISCOVERY_H_
#define TARNEX_DISCOVERY_H_

// All traffic of tarnex with the cluster's servers: connections and
// statements with the program's own attempts, pauses and messages, and the
// discovery of the compute nodes. Every failed attempt leaves one line on
// standard error; results follow the program's convention (true = failure,
// empty pointer = no connection).

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/mysql_conn.h"
#include "common/pg_conn.h"

// One compute node as comp_nodes lists it: host address, port text, user
// name, password, exactly as the metadata server returns them.
using ConnParam = std::tuple<std::string, std::string, std::string, std::string>;
using CMysqlConnPtr = std::shared_ptr<orvel::CMysqlConn>;
using CPGConnPtr = std::shared_ptr<orvel::CPGConnection>;

// Connects to the MySQL-protocol server `host` ("address:port", split at the
// last colon) with the given account; up to five attempts, one second apart.
CMysqlConnPtr ConnectMysql(const std::string &host, const std::string &meta_user,
                           const std::string &meta_passwd);

// Runs `sql` into `result` through the wrapper's own retries; prints nothing.
bool MySqlStmt(CMysqlConnPtr conn, const std::string &sql, orvel::MysqlResult *result);

// The settings that every compute-node session of the export must hold, and
// why (discovery.cc). GetPgConn asks for them, reads them back and sets those
// that do not hold (orvel::PGConnOption_::settings).
const std::vector<orvel::PGSessionSetting> &ExportSessionSettings();

// Connects to one compute node's `database`; up to five attempts, one second
// apart. A session that does not take ExportSessionSettings() ends the
// attempts at once, with `setting_refused` (when given) set to true.
CPGConnPtr GetPgConn(const ConnParam &pg_param, const std::string &database,
                     bool *setting_refused = nullptr);

// Runs `sql` into `presult`; up to five attempts, two seconds apart.
bool PgSqlStmt(CPGConnPtr conn, const std::string &sql, orvel::CPgResult *presult);

// Appends the live compute nodes of cluster `cluster_id` to `pg_params`, read
// from the first metadata server of the comma-separated `meta_dbs` that
// accepts a connection. Finding no node is not a failure.
bool GetConnPgParams(const std::string &meta_dbs, const std::string &meta_user,
                     const std::string &meta_pwd, int32_t cluster_id,
                     std::vector<ConnParam> &pg_params);

// Opens `thread_num` connections to `database`, taking the nodes in turn,
// pass after pass. Gives up (true) after kIdlePassLimit consecutive passes
// that open nothing, and at once on a session that does not take the
// export's settings; connections opened before stay in `pg_conns`.
constexpr int kIdlePassLimit = 2;
bool OpenPgConnections(const std::vector<ConnParam> &pg_params, const std::string &database,
                       int32_t thread_num, std::vector<CPGConnPtr> *pg_conns);

#endif  // TARNEX_DISCOVERY_H_
