/*
 * Integration tests of CMysqlConn and MysqlResult against a live server named by environment
 * variables. Each test gets a uniquely named database, created in SetUp and dropped in TearDown
 * through a separate admin connection. Connections under test open into that database, so
 * ConnectionsOnDatabase can pick their commands out of the server's general query log and count
 * what actually reached the server. Statement calls return false on success; a failure leaves its
 * text in getErr and its number in getLastErrno.
 */
#include "common/mysql_conn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/mysql_result.h"
#include "common/unique_name.h"
#include "support/test_env.h"

namespace {

using orvel::CMysqlConn;
using orvel::MysqlOption;
using orvel::MysqlResult;
using orvel_test::TestEnv;

// std::stoul throws on a non-numeric MYSQL_PORT, which fails the test that builds the option.
MysqlOption ServerOption() {
  MysqlOption opt;
  opt.ip_ = TestEnv("MYSQL_HOST");
  opt.port_num_ = static_cast<uint32_t>(std::stoul(TestEnv("MYSQL_PORT")));
  opt.user_ = TestEnv("MYSQL_USER");
  opt.pwd_ = TestEnv("MYSQL_PASSWORD");
  return opt;
}

// A string literal of MySQL's default SQL mode.
std::string Literal(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The length is passed explicitly; the result is sendStmt's, true on failure.
bool Exec(CMysqlConn &conn, const std::string &stmt, MysqlResult *result = nullptr) {
  return conn.sendStmt(stmt.c_str(), stmt.size(), result);
}

// The statements that one connection sent, read from the server's general
// query log. The connection is found by the unique database it connected to.
struct LoggedConnection {
  // The thread id that the log prints before each command.
  std::string id;
  std::vector<std::string> commands;  // "Query\t<statement>", "Quit", ...
};

std::vector<LoggedConnection> ConnectionsOnDatabase(const std::string &database) {
  std::ifstream log(TestEnv("MYSQL_GENERAL_LOG"));
  // A line such as "<time>\t   12 Query\tSELECT 1" gives id "12", command "Query" and argument
  // "SELECT 1"; a line that does not match is skipped.
  const std::regex entry(R"(\t\s*(\d+) (\w+)\t?(.*)$)");
  std::vector<LoggedConnection> found;
  std::string line;
  while (std::getline(log, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    const std::string id = m[1], command = m[2], arg = m[3];
    // The trailing space keeps a database whose name merely starts with this one from matching.
    // Commands of an id are kept only after its Connect line, and the whole log is read, so every
    // earlier connection of the test is returned too.
    if (command == "Connect" && arg.find(" on " + database + " ") != std::string::npos) {
      found.push_back({id, {}});
      continue;
    }
    for (auto &conn : found) {
      if (conn.id == id) conn.commands.push_back(arg.empty() ? command : command + "\t" + arg);
    }
  }
  return found;
}

class MysqlConnTest : public ::testing::Test {
 protected:
  // The admin connection opens on its first statement. Test connections get the database only
  // after it exists.
  void SetUp() override {
    database_ = orvel_test::UniqueName("mc");
    ASSERT_FALSE(Exec(admin_, "CREATE DATABASE " + database_)) << admin_.getErr();
    option_.database_ = database_;
  }
  // The result is ignored, so a failed drop does not fail the test.
  void TearDown() override { Exec(admin_, "DROP DATABASE IF EXISTS " + database_); }

  // Every failure text of a connection must leave the password out.
  void ExpectNoPassword(const CMysqlConn &conn, const std::string &password) {
    EXPECT_EQ(std::string(conn.getErr()).find(password), std::string::npos) << conn.getErr();
  }

  std::string ConnectionId(CMysqlConn &conn) {
    MysqlResult r;
    EXPECT_FALSE(Exec(conn, "SELECT CONNECTION_ID() AS id", &r)) << conn.getErr();
    // An empty id comes back when the query failed, and the guard keeps row 0 from being indexed
    // then.
    return r.GetRowsNum() == 1 ? r[0]["id"] : "";
  }

  MysqlOption option_ = ServerOption();
  // The admin connection carries no database, so it can create and drop the test's database.
  CMysqlConn admin_{ServerOption()};
  std::string database_;
};

TEST_F(MysqlConnTest, SeveralResultSetsOfOneText) {
  CMysqlConn conn(option_);
  MysqlResult r;
  ASSERT_FALSE(Exec(conn, "SELECT 1 AS a, 'x' AS b UNION ALL SELECT 3, 'y'; SELECT 2 AS c", &r))
      << conn.getErr();
  ASSERT_EQ(r.GetRowsNum(), 3u);
  EXPECT_STREQ(r[0]["a"], "1");
  EXPECT_STREQ(r[1]["b"], "y");
  // Rows of the first set know only its names.
  EXPECT_STREQ(r[0]["c"], "NULL");
  // A row of the later set answers an earlier name by that name's position.
  EXPECT_STREQ(r[2]["c"], "2");
  EXPECT_STREQ(r[2]["a"], "2");
  EXPECT_STREQ(r[2]["b"], "NULL");  // position 1 is beyond this row's one field
  // The field count is that of the last set only, while the name check below spans every set.
  EXPECT_EQ(r.GetFieldsNum(), 1u);
  EXPECT_TRUE(r.CheckFieldName({"a", "b", "c"}));
}

TEST_F(MysqlConnTest, CountsOfCommandsBesideRows) {
  CMysqlConn conn(option_);
  ASSERT_FALSE(Exec(conn, "CREATE TABLE t (id INT PRIMARY KEY, v INT)")) << conn.getErr();
  MysqlResult r;
  ASSERT_FALSE(Exec(conn,
                    "INSERT INTO t VALUES (1, 10), (2, 20), (3, 30); "
                    "UPDATE t SET v = v + 1 WHERE id <= 2; SELECT id, v FROM t ORDER BY id",
                    &r))
      << conn.getErr();
  // One count per statement without rows, INSERT then UPDATE; the SELECT adds none.
  ASSERT_EQ(r.GetAffectNumSize(), 2u);
  EXPECT_EQ(r.GetAffectNumByIndex(0), 3u);
  EXPECT_EQ(r.GetAffectNumByIndex(1), 2u);
  // The total is 3 + 2.
  EXPECT_EQ(r.GetAffectedNum(), 5u);
  ASSERT_EQ(r.GetRowsNum(), 3u);
  // 20 + 1 from the UPDATE; id 3 lies outside its condition and keeps 30.
  EXPECT_STREQ(r[1]["v"], "21");
  EXPECT_STREQ(r[2]["v"], "30");

  // Clear forgets rows, maps and per-result counts but keeps the total, and so
  // does a later statement that has no result without rows.
  r.Clear();
  EXPECT_EQ(r.GetRowsNum(), 0u);
  EXPECT_EQ(r.GetAffectNumSize(), 0u);
  EXPECT_FALSE(r.CheckFieldName({"id"}));
  EXPECT_EQ(r.GetAffectedNum(), 5u);
  ASSERT_FALSE(Exec(conn, "SELECT 1 AS one", &r));
  // The SELECT has no count, so the carried total stays 5.
  EXPECT_EQ(r.GetAffectedNum(), 5u);

  // Without a holder the sets are read and dropped.
  EXPECT_FALSE(Exec(conn, "SELECT * FROM t; DELETE FROM t WHERE id = 3")) << conn.getErr();
  ASSERT_FALSE(Exec(conn, "SELECT COUNT(*) AS n FROM t", &r));
  // Three rows less the one deleted by the second statement of the holder-less call.
  EXPECT_STREQ(r[0]["n"], "2");
}

TEST_F(MysqlConnTest, FailingSecondStatementKeepsFirstResultsAndConnection) {
  CMysqlConn conn(option_);
  const std::string id = ConnectionId(conn);
  MysqlResult r;
  const std::string stmt = "SELECT 7 AS a; SELECT * FROM no_such_table";
  EXPECT_TRUE(Exec(conn, stmt, &r));
  EXPECT_EQ(conn.getLastErrno(), 1146);
  // The text is "execute query failed: ", the server's message, the number, then the statement
  // with a trailing space.
  EXPECT_EQ(std::string(conn.getErr()),
            "execute query failed: Table '" + database_ +
                ".no_such_table' doesn't exist, error number: 1146, sql: " + stmt + " ");
  ASSERT_EQ(r.GetRowsNum(), 1u);
  EXPECT_STREQ(r[0]["a"], "7");
  // An error reported by the server leaves the connection open.
  EXPECT_EQ(ConnectionId(conn), id);
}

TEST_F(MysqlConnTest, NullEmptyDuplicateAndUnknownColumns) {
  CMysqlConn conn(option_);
  MysqlResult r;
  // After C++ and SQL unescaping, the q literal reads a b'c\d.
  ASSERT_FALSE(Exec(conn,
                    "SELECT NULL AS n, '' AS e, 'NULL' AS s, 1 AS x, 2 AS x, "
                    "'a b''c\\\\d' AS q, 'A' AS Upper",
                    &r))
      << conn.getErr();
  ASSERT_EQ(r.GetRowsNum(), 1u);
  EXPECT_STREQ(r[0]["n"], "NULL");
  EXPECT_STREQ(r[0]["e"], "");
  // An SQL NULL and the string 'NULL' read back the same.
  EXPECT_STREQ(r[0]["s"], "NULL");
  // Of two columns with one name, the later one answers.
  EXPECT_STREQ(r[0]["x"], "2");
  EXPECT_STREQ(r[0]["q"], "a b'c\\d");
  EXPECT_STREQ(r[0]["nothing"], "NULL");
  EXPECT_STREQ(r[0]["upper"], "NULL");  // names compare with their case
  EXPECT_TRUE(r.CheckFieldName({}));
  EXPECT_TRUE(r.CheckFieldName({"n", "x", "Upper"}));
  // The check fails as soon as one name is unknown.
  EXPECT_FALSE(r.CheckFieldName({"n", "nothing"}));

  // A set without rows still enters its names.
  ASSERT_FALSE(Exec(conn, "SELECT 1 AS p, 2 AS q FROM DUAL WHERE 1 = 0", &r));
  EXPECT_EQ(r.GetRowsNum(), 0u);
  EXPECT_TRUE(r.CheckFieldName({"p", "q"}));
  // Reusing the holder drops the earlier statement's names.
  EXPECT_FALSE(r.CheckFieldName({"n"}));
}

TEST_F(MysqlConnTest, ConnectTwiceKeepsTheConnection) {
  CMysqlConn conn(option_);
  ASSERT_FALSE(conn.connect()) << conn.getErr();
  const std::string id = ConnectionId(conn);
  // The second connect reports failure but leaves the open connection alone, as the unchanged id
  // shows.
  EXPECT_TRUE(conn.connect());
  EXPECT_STREQ(conn.getErr(), "connection to mysql already established");
  EXPECT_EQ(ConnectionId(conn), id);
}

TEST_F(MysqlConnTest, FailedConnectLeavesNoPasswordAndIsRetriedByTheNextStatement) {
  MysqlOption opt = option_;
  opt.pwd_ = "wrong-secret-1";
  CMysqlConn conn(opt);
  EXPECT_TRUE(conn.connect());
  EXPECT_EQ(conn.getLastErrno(), 1045);
  // rfind at 0 tests that the text starts with this prefix.
  EXPECT_EQ(std::string(conn.getErr()).rfind("mysql_real_connect faild, Errno: 1045, info: ", 0),
            0u)
      << conn.getErr();
  ExpectNoPassword(conn, opt.pwd_);

  // The next statement tries to open the connection again.
  conn.connect();
  const std::string text = conn.getErr();
  EXPECT_TRUE(Exec(conn, "SELECT 1"));
  // The retried connect fails the same way, so the statement reports the same text.
  EXPECT_EQ(conn.getErr(), text);

  // Nothing listens on port 1: a client error, still without the password.
  opt.port_num_ = 1;
  CMysqlConn unreachable(opt);
  EXPECT_TRUE(unreachable.connect());
  EXPECT_EQ(unreachable.getLastErrno(), 2002);
  ExpectNoPassword(unreachable, opt.pwd_);
}

TEST_F(MysqlConnTest, AccountsWithUnusualNamesAndEmptyPassword) {
  struct Case {
    std::string user, password, database;
  } cases[] = {
      {orvel_test::UniqueName("o'r \\ x"), "p'w \\ d=1", database_ + " d'b\\"},
      {orvel_test::UniqueName("nopw"), "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.user);
    const std::string account = Literal(c.user) + "@'%'";
    ASSERT_FALSE(Exec(admin_, "CREATE USER " + account + " IDENTIFIED BY " + Literal(c.password)))
        << admin_.getErr();
    ASSERT_FALSE(Exec(admin_, "GRANT ALL ON *.* TO " + account)) << admin_.getErr();
    if (!c.database.empty()) {
      // The names contain no backtick, so plain backtick quoting is enough.
      ASSERT_FALSE(Exec(admin_, "CREATE DATABASE `" + c.database + "`")) << admin_.getErr();
    }
    MysqlOption opt = ServerOption();
    opt.user_ = c.user;
    opt.pwd_ = c.password;
    opt.database_ = c.database;
    CMysqlConn conn(opt);
    MysqlResult r;
    EXPECT_FALSE(Exec(conn, "SELECT CURRENT_USER() AS u, DATABASE() AS d", &r)) << conn.getErr();
    if (r.GetRowsNum() == 1) {
      EXPECT_EQ(std::string(r[0]["u"]), c.user + "@%");
      // Without a database, DATABASE() is NULL, which reads back as "NULL".
      EXPECT_STREQ(r[0]["d"], c.database.empty() ? "NULL" : c.database.c_str());
    }
    if (!c.database.empty()) Exec(admin_, "DROP DATABASE `" + c.database + "`");
    Exec(admin_, "DROP USER " + account);
  }
}

TEST_F(MysqlConnTest, EmptyHostWithSocketConnectsOverTheSocket) {
  MysqlOption opt = option_;
  // An empty host with port 0 and a socket file makes the connection go over the socket, which the
  // server reports as @localhost.
  opt.ip_.clear();
  opt.port_num_ = 0;
  opt.socket_file_ = TestEnv("MYSQL_SOCKET");
  CMysqlConn conn(opt);
  MysqlResult r;
  ASSERT_FALSE(Exec(conn, "SELECT CURRENT_USER() AS u", &r)) << conn.getErr();
  EXPECT_EQ(std::string(r[0]["u"]), opt.user_ + "@localhost");
}

TEST_F(MysqlConnTest, RetryRepeatsARejectedStatementFiveTimesOnOneConnection) {
  CMysqlConn conn(option_);
  const std::string id = ConnectionId(conn);
  // The database name makes the rejected text unique in the shared log.
  const std::string stmt = "SELEC 'retry-" + database_ + "'";
  MysqlResult r;
  const auto start = std::chrono::steady_clock::now();
  // sendStmtSafe retries a rejected statement on the same connection and still returns failure.
  EXPECT_TRUE(conn.sendStmtSafe(stmt, &r));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::seconds(orvel::stmt_retries));  // a pause after each attempt
  EXPECT_EQ(conn.getLastErrno(), 1064);
  EXPECT_EQ(std::string(conn.getErr()).rfind("execute query failed: You have an error", 0), 0u);
  EXPECT_NE(std::string(conn.getErr()).find("sql: " + stmt + " "), std::string::npos);

  EXPECT_EQ(ConnectionId(conn), id);
  const auto logged = ConnectionsOnDatabase(database_);
  ASSERT_EQ(logged.size(), 1u);
  int attempts = 0;
  // Each comparison adds 1 when true and 0 when false.
  for (const auto &command : logged[0].commands) attempts += command == "Query\t" + stmt;
  EXPECT_EQ(attempts, 5);
}

// The batch variant locks like the retrying ones but makes exactly one
// attempt: a rejected statement reaches the server once.
TEST_F(MysqlConnTest, BatchMakesOneAttempt) {
  CMysqlConn conn(option_);
  const std::string rejected = "SELEC 'batch-" + database_ + "'";
  MysqlResult r;
  // One rejected attempt, with the failure number kept.
  EXPECT_TRUE(conn.sendStmtBatch(rejected.c_str(), rejected.size(), &r));
  EXPECT_EQ(conn.getLastErrno(), 1064);

  const std::string accepted = "SELECT 5 AS five";
  ASSERT_FALSE(conn.sendStmtBatch(accepted.c_str(), accepted.size(), &r)) << conn.getErr();
  ASSERT_EQ(r.GetRowsNum(), 1u);
  EXPECT_STREQ(r[0]["five"], "5");

  const auto logged = ConnectionsOnDatabase(database_);
  ASSERT_EQ(logged.size(), 1u);
  int attempts = 0;
  for (const auto &command : logged[0].commands) attempts += command == "Query\t" + rejected;
  EXPECT_EQ(attempts, 1);
}

TEST_F(MysqlConnTest, RetryReopensAConnectionKilledByTheServer) {
  CMysqlConn conn(option_);
  const std::string id = ConnectionId(conn);
  // The server ends the connection from the admin side, so the next attempt finds it gone.
  ASSERT_FALSE(Exec(admin_, "KILL " + id)) << admin_.getErr();

  MysqlResult r;
  const std::string stmt = "SELECT CONNECTION_ID() AS id";
  // The retry reopens, so the new connection's id differs.
  ASSERT_FALSE(conn.sendStmtRetry(stmt.c_str(), stmt.size(), &r)) << conn.getErr();
  ASSERT_EQ(r.GetRowsNum(), 1u);
  EXPECT_NE(std::string(r[0]["id"]), id);
  // The failed attempt's number stays after the success.
  EXPECT_TRUE(conn.getLastErrno() == 2006 || conn.getLastErrno() == 2013) << conn.getLastErrno();
  // This prefix marks a failure that closed the connection.
  EXPECT_EQ(std::string(conn.getErr())
                .rfind("execute query failed [this lead to connection closed]: ", 0),
            0u)
      << conn.getErr();
}

TEST_F(MysqlConnTest, ServerOfTheClusterKindGetsTheSubxactSettingFirst) {
  // With this option, a connection opened by sendStmt first sends the subxact setting. This server
  // does not know it, so the setting fails with 1193.
  option_.is_orvel_ = true;
  const std::string expected =
      "execute query failed [this lead to connection closed]: Unknown system variable "
      "'enable_stmt_subxact', error number: 1193, sql: set enable_stmt_subxact=true";

  // Opened by sendStmt: the setting goes first; this server rejects it, so the
  // connection is closed and the statement never sent.
  {
    CMysqlConn conn(option_);
    EXPECT_TRUE(Exec(conn, "SELECT 'never sent'"));
    EXPECT_EQ(conn.getLastErrno(), 1193);
    EXPECT_EQ(conn.getErr(), expected);
    // The closed connection is opened again by the next statement and fails the same way.
    EXPECT_TRUE(Exec(conn, "SELECT 'never sent'"));  // opens a new connection
    const auto logged = ConnectionsOnDatabase(database_);
    // Each attempt opened its own connection, and each one's log begins with the setting.
    ASSERT_EQ(logged.size(), 2u);
    for (const auto &c : logged) {
      ASSERT_FALSE(c.commands.empty());
      EXPECT_EQ(c.commands[0], "Query\tset enable_stmt_subxact=true");
      for (const auto &command : c.commands) {
        EXPECT_EQ(command.find("never sent"), std::string::npos);
      }
    }
  }

  // Opened by connect(): no setting, until sendStmt reopens the connection
  // after a closing failure.
  CMysqlConn conn(option_);
  ASSERT_FALSE(conn.connect()) << conn.getErr();
  const std::string id = ConnectionId(conn);
  ASSERT_FALSE(Exec(admin_, "KILL " + id)) << admin_.getErr();
  EXPECT_TRUE(Exec(conn, "SELECT 'lost'"));  // closing failure
  EXPECT_TRUE(Exec(conn, "SELECT 'after reopening'"));
  EXPECT_EQ(conn.getErr(), expected);
  const auto logged = ConnectionsOnDatabase(database_);
  // Two connections from the block above, one from connect(), and one reopened by sendStmt. The
  // log is cumulative, so this half's are indices 2 and 3.
  ASSERT_EQ(logged.size(), 4u);
  ASSERT_FALSE(logged[2].commands.empty());
  // A connection opened by connect() starts with the test's own query, not the setting.
  EXPECT_EQ(logged[2].commands[0], "Query\tSELECT CONNECTION_ID() AS id");
  ASSERT_FALSE(logged[3].commands.empty());
  EXPECT_EQ(logged[3].commands[0], "Query\tset enable_stmt_subxact=true");
}

// Four threads run 25 two-statement texts each on one connection. Each must get back only its own
// value, e.g. t 2 and i 7 give "207". Each thread counts failures in its own slot, so the counters
// need no lock.
TEST_F(MysqlConnTest, LockedOperationsSerialiseThreadsOnOneConnection) {
  CMysqlConn conn(option_);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&conn, &failures, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string value = std::to_string(t * 100 + i);
        MysqlResult r;
        if (conn.sendStmtSafe("SELECT " + value + " AS v; DO SLEEP(0)", &r) ||
            r.GetRowsNum() != 1 || r[0]["v"] != value) {
          ++failures[t];
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  // Every thread must report zero failures.
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(MysqlResultDeathTest, WithoutASetOrBeyondTheRows) {
  MysqlResult r;
  // Parse reports failure when there is no result set.
  EXPECT_TRUE(r.Parse(nullptr));
  // Indexing an empty result aborts with this assertion; the parentheses are escaped for the
  // death-test regex.
  EXPECT_DEATH(r[0], "index < result_vec_.size\\(\\)");
}

}  // namespace
