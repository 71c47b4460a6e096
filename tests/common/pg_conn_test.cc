/*
 * Tests CPGConnection and CPgResult against a live PostgreSQL server whose host, port, account and
 * database come from the environment through TestEnv. Each test copies those settings into
 * option_, may change them, and builds its own connection from them. admin_ is a second connection
 * on the unchanged settings; it creates and drops roles and databases and ends other connections'
 * backends so that the reconnect paths run. The checks cover the return codes of Connect and
 * ExecuteQuery, the text from getErr, the SQLSTATE from GetErrnum, and CPgResult's access to
 * values by column name and by position.
 */
#include "common/pg_conn.h"

#include <gtest/gtest.h>

#include <string>

#include "common/pg_result.h"
#include "common/unique_name.h"
#include "support/test_env.h"

namespace {

using orvel::CPGConnection;
using orvel::CPgResult;
using orvel::PGConnOption;
using orvel_test::TestEnv;

// std::stoul throws if PG_PORT does not start with a number, so a bad environment fails the
// fixture's construction.
PGConnOption ServerOption() {
  PGConnOption opt;
  opt.ip = TestEnv("PG_HOST");
  opt.port_num = static_cast<uint32_t>(std::stoul(TestEnv("PG_PORT")));
  opt.user = TestEnv("PG_USER");
  opt.password = TestEnv("PG_PASSWORD");
  opt.database = TestEnv("PG_DATABASE");
  return opt;
}

// Wraps the name in double quotes and doubles each embedded double quote, so the server reads one
// identifier whatever the name holds: a"b becomes "a""b".
std::string Identifier(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Builds a single-quoted SQL literal the same way by doubling each single quote: it's becomes
// 'it''s'.
std::string Literal(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The failure text of a refused connection: libpq's message, then the
// connection string without its password pair.
std::string ShownConninfo(const std::string &host, const PGConnOption &opt,
                          const std::string &dbname) {
  // The host comes in as its own argument. The pairs, their order and their quoting must match
  // character for character what CPGConnection writes, because tests compare the whole text.
  return "host='" + host + "' port='" + std::to_string(opt.port_num) + "' user='" + opt.user +
         "' connect_timeout='" + std::to_string(opt.connect_timeout) + "' dbname='" + dbname + "'";
}

class PgConnTest : public ::testing::Test {
 protected:
  // Any ASSERT failure here leaves only this helper, not the calling test. scratch takes the rows
  // when the caller wants none. The false argument turns off the retry on a new connection.
  void Exec(CPGConnection &conn, const std::string &stmt, CPgResult *result = nullptr) {
    CPgResult scratch;
    ASSERT_EQ(conn.ExecuteQuery(stmt.c_str(), result ? result : &scratch, false), 0)
        << conn.getErr();
  }

  // Returns the server process id as text, or "" when the query does not give exactly one row.
  // EXPECT is used so that the caller goes on after a failure.
  std::string BackendPid(CPGConnection &conn) {
    CPgResult r;
    EXPECT_EQ(conn.ExecuteQuery("SELECT pg_backend_pid() AS pid", &r, false), 0) << conn.getErr();
    return r.GetNumRows() == 1 ? r[0]["pid"] : "";
  }

  // The refused-connection text must hold neither the password value nor any password pair.
  void ExpectNoPassword(const CPGConnection &conn, const std::string &password) {
    const std::string text = conn.getErr();
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(text.find("password="), std::string::npos) << text;
  }

  PGConnOption option_ = ServerOption();
  // Built from fresh settings, so changes a test makes to option_ never reach admin_.
  CPGConnection admin_{ServerOption()};
};

// A second Connect on an open handle fails with a fixed message. The unchanged backend pid shows
// that the first session was kept rather than replaced.
TEST_F(PgConnTest, ConnectTwiceKeepsTheConnection) {
  CPGConnection conn(option_);
  ASSERT_TRUE(conn.Connect()) << conn.getErr();
  const std::string pid = BackendPid(conn);
  EXPECT_FALSE(conn.Connect());
  EXPECT_STREQ(conn.getErr(), "connection to pg already established");
  EXPECT_EQ(BackendPid(conn), pid);
}

TEST_F(PgConnTest, UnsupportedConnectionType) {
  // An enum value that Connect does not accept.
  option_.connection_type = static_cast<orvel::ENUM_SQL_CONNECT_TYPE>(2);
  CPGConnection conn(option_);
  EXPECT_FALSE(conn.Connect());
  EXPECT_STREQ(conn.getErr(), "connection type is not supported");
}

// Over the socket the ip is ignored and an empty database name falls back to postgres.
// inet_server_addr is SQL NULL there, which CPgResult reads back as the text "NULL".
TEST_F(PgConnTest, UnixDomainSocketAndDefaultDatabase) {
  option_.connection_type = orvel::UNIX_DOMAIN_CONNECTION;
  option_.sock_path = TestEnv("PG_SOCKET_DIR");
  option_.ip = "not a host";  // not used over the socket
  option_.database.clear();
  CPGConnection conn(option_);
  CPgResult r;
  ASSERT_EQ(
      conn.ExecuteQuery("SELECT current_database() AS db, inet_server_addr() AS addr", &r, false),
      0)
      << conn.getErr();
  EXPECT_STREQ(r[0]["db"], "postgres");
  EXPECT_STREQ(r[0]["addr"], "NULL");  // no TCP address: a Unix-domain connection
}

// Blanks, quotes, backslashes and equals signs in names and passwords reach
// the server whole, and cannot add or override a pair of the connection
// string.
TEST_F(PgConnTest, UnusualNamesAndPasswordsReachTheServerWhole) {
  // Only the user gets its UniqueName suffix in the initializer; the database gets its suffix at
  // the top of each loop pass.
  struct Case {
    std::string user, password, database;
  } cases[] = {
      {orvel_test::UniqueName("o'r \\ x=y"), "p' w\\' dbname='postgres", "d b'\\ x=1"},
      {orvel_test::UniqueName("u' host='nowhere"), "\\", "db' user='postgres"},
  };
  for (auto &c : cases) {
    c.database = orvel_test::UniqueName(c.database);
    SCOPED_TRACE(c.user);
    // The role owns the new database so that it can log into it with the quoted password.
    Exec(admin_, "CREATE ROLE " + Identifier(c.user) + " LOGIN PASSWORD " + Literal(c.password));
    Exec(admin_, "CREATE DATABASE " + Identifier(c.database) + " OWNER " + Identifier(c.user));
    PGConnOption opt = option_;
    opt.user = c.user;
    opt.password = c.password;
    opt.database = c.database;
    {
      // This scope closes the connection before the DROP DATABASE below, because the server
      // refuses to drop a database that still has open sessions.
      CPGConnection conn(opt);
      CPgResult r;
      EXPECT_EQ(conn.ExecuteQuery("SELECT current_user AS u, current_database() AS d", &r, false),
                0)
          << conn.getErr();
      // Guards the r[0] access, since an index past the rows stops the process.
      if (r.GetNumRows() == 1) {
        EXPECT_EQ(r[0]["u"], c.user);
        EXPECT_EQ(r[0]["d"], c.database);
      }
    }
    // The database goes before its owning role; the server refuses to drop a role that still owns
    // objects.
    Exec(admin_, "DROP DATABASE " + Identifier(c.database));
    Exec(admin_, "DROP ROLE " + Identifier(c.user));
  }
}

TEST_F(PgConnTest, EmptyPassword) {
  // The socket trusts its peers: the empty value goes through, and the pairs
  // behind it keep their own values.
  option_.connection_type = orvel::UNIX_DOMAIN_CONNECTION;
  option_.sock_path = TestEnv("PG_SOCKET_DIR");
  option_.password.clear();
  CPGConnection conn(option_);
  CPgResult r;
  ASSERT_EQ(conn.ExecuteQuery("SELECT current_user AS u, current_database() AS d", &r, false), 0)
      << conn.getErr();
  EXPECT_EQ(r[0]["u"], option_.user);
  EXPECT_EQ(r[0]["d"], option_.database);

  // TCP asks for a password.
  PGConnOption tcp = ServerOption();
  tcp.password.clear();
  CPGConnection refused(tcp);
  // Connect fails, and libpq's own text is passed through in getErr.
  EXPECT_FALSE(refused.Connect());
  EXPECT_NE(std::string(refused.getErr()).find("no password supplied"), std::string::npos)
      << refused.getErr();
}

// The password is wrong on purpose, so authentication fails over TCP.
TEST_F(PgConnTest, RefusedConnectionShowsEverythingButThePassword) {
  option_.password = "wrong-secret-2";
  CPGConnection conn(option_);
  EXPECT_FALSE(conn.Connect());
  const std::string text = conn.getErr();
  // rfind with start 0 matches only at position 0, so this checks the prefix.
  EXPECT_EQ(text.rfind("Connection to database failed: ", 0), 0u) << text;
  const std::string tail = ", conninfo: " + ShownConninfo(option_.ip, option_, option_.database);
  // Keeps the substr below from receiving a start past the end, which would throw
  // std::out_of_range.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_NE(text.find("password authentication failed"), std::string::npos) << text;
  ExpectNoPassword(conn, option_.password);

  // A statement on the never-opened connection connects first; that failure
  // stands, with the connection exception's SQLSTATE.
  CPgResult r;
  // force_retry is true, yet the text stays the one from the failed connect and the SQLSTATE is
  // 08000.
  EXPECT_EQ(conn.ExecuteQuery("SELECT 1", &r, true), -1);
  EXPECT_EQ(conn.getErr(), text);
  EXPECT_STREQ(conn.GetErrnum(), "08000");
}

TEST_F(PgConnTest, ConnectionStringOfMoreThan1023CharactersIsRefusedWhole) {
  // fixed is the connection string with an empty dbname. Padding the dbname with 1023 -
  // fixed.size() d's makes the full string exactly 1023 characters; if fixed were 100 long, the
  // name would be 923 d's.
  const std::string fixed = "host='" + option_.ip + "' port='" + std::to_string(option_.port_num) +
                            "' user='" + option_.user + "' password='" + option_.password +
                            "' connect_timeout='10' dbname=''";
  // At the limit the string reaches libpq, which reports the unknown database.
  option_.database = std::string(1023 - fixed.size(), 'd');
  {
    CPGConnection conn(option_);
    EXPECT_FALSE(conn.Connect());
    EXPECT_NE(std::string(conn.getErr()).find("does not exist"), std::string::npos)
        << conn.getErr();
  }
  // One more character gives 1024. The string is refused before libpq sees it, and the text is
  // compared in full.
  option_.database += 'd';
  CPGConnection conn(option_);
  EXPECT_FALSE(conn.Connect());
  EXPECT_EQ(std::string(conn.getErr()),
            "connection string longer than 1023 characters, conninfo: " +
                ShownConninfo(option_.ip, option_, option_.database));
  ExpectNoPassword(conn, option_.password);
}

// No Connect call is made here; the first query opens the connection. The doubled quote in the
// literal reads back as one quote.
TEST_F(PgConnTest, ExecuteQueryConnectsOnDemand) {
  CPGConnection conn(option_);
  CPgResult r;
  ASSERT_EQ(conn.ExecuteQuery("SELECT 'a b''c\\d' AS q", &r, false), 0) << conn.getErr();
  EXPECT_STREQ(r[0]["q"], "a b'c\\d");
}

// BackendPid opens the connection on demand. The admin then ends that backend, waiting up to 10000
// ms for it to exit, so the next query meets a dead session.
TEST_F(PgConnTest, ForceRetryReconnectsAfterTheServerDroppedTheConnection) {
  CPGConnection conn(option_);
  const std::string pid = BackendPid(conn);
  Exec(admin_, "SELECT pg_terminate_backend(" + pid + ", 10000)");

  CPgResult r;
  // With force_retry the query runs again on a new backend: the pid differs and the SQLSTATE is
  // empty.
  ASSERT_EQ(conn.ExecuteQuery("SELECT pg_backend_pid() AS pid", &r, true), 0) << conn.getErr();
  EXPECT_NE(std::string(r[0]["pid"]), pid);
  EXPECT_STREQ(conn.GetErrnum(), "");

  // Without force_retry the dropped connection is reported and kept.
  const std::string pid2 = r[0]["pid"];
  Exec(admin_, "SELECT pg_terminate_backend(" + pid2 + ", 10000)");
  // Without force_retry the failure comes back as 08006 and the handle is not replaced. Only the
  // explicit Reconnect below makes the next query succeed.
  EXPECT_EQ(conn.ExecuteQuery("SELECT 1", &r, false), -1);
  EXPECT_STREQ(conn.GetErrnum(), "08006") << conn.getErr();
  EXPECT_EQ(conn.ExecuteQuery("SELECT 1", &r, false), -1);  // still the dead handle
  conn.Reconnect();
  EXPECT_EQ(conn.ExecuteQuery("SELECT 1 AS one", &r, false), 0) << conn.getErr();
}

TEST_F(PgConnTest, SessionSettingsHoldAlsoAfterAReconnect) {
  // The application_name value holds a blank and a backslash, to check that values with those
  // characters still arrive whole.
  option_.settings = {{"synchronize_seqscans", "off"}, {"application_name", "a b\\c"}};
  CPGConnection conn(option_);
  const char *show =
      "SELECT current_setting('synchronize_seqscans') AS s, "
      "current_setting('application_name') AS a";
  CPgResult r;
  // The first pass uses the first session and the second uses the session force_retry opened after
  // the admin ended the first. So the settings are applied again on each connect.
  for (int connection = 0; connection < 2; ++connection) {
    ASSERT_EQ(conn.ExecuteQuery(show, &r, true), 0) << conn.getErr();
    EXPECT_STREQ(r[0]["s"], "off");
    EXPECT_STREQ(r[0]["a"], "a b\\c");
    Exec(admin_, "SELECT pg_terminate_backend(" + BackendPid(conn) + ", 10000)");
  }
  EXPECT_FALSE(conn.SettingRefused());

  // An unknown setting in the startup options refuses the connection.
  option_.settings = {{"no_such_setting", "1"}};
  CPGConnection refused(option_);
  EXPECT_FALSE(refused.Connect());
  EXPECT_FALSE(refused.SettingRefused());
  EXPECT_NE(std::string(refused.getErr()).find("no_such_setting"), std::string::npos)
      << refused.getErr();
}

// A setting the session never shows as asked (the server prints 3, not 03):
// the startup option and SET are tried, then the connection fails, names the
// setting with the value found, and is closed; a reconnect checks again.
TEST_F(PgConnTest, ASettingThatDoesNotHoldFailsTheConnect) {
  // The server accepts 03 but shows it as 3, so the text comparison fails both after the startup
  // option and after SET.
  option_.settings = {{"synchronize_seqscans", "off"}, {"extra_float_digits", "03"}};
  CPGConnection conn(option_);
  EXPECT_FALSE(conn.Connect());
  EXPECT_TRUE(conn.SettingRefused());
  EXPECT_STREQ(conn.getErr(),
               "session settings do not hold, also after SET: extra_float_digits is 3, needed 03");
  CPgResult r;
  // A later query does not open a session quietly. It reports 08000 with the same message, and
  // SettingRefused stays set.
  EXPECT_EQ(conn.ExecuteQuery("SELECT 1 AS one", &r, false), -1);
  EXPECT_TRUE(conn.SettingRefused());
  EXPECT_STREQ(conn.GetErrnum(), "08000");
  EXPECT_STREQ(conn.getErr(),
               "session settings do not hold, also after SET: extra_float_digits is 3, needed 03");

  // The value exactly as the server shows it passes the check.
  option_.settings = {{"extra_float_digits", "3"}};
  CPGConnection fine(option_);
  ASSERT_TRUE(fine.Connect()) << fine.getErr();
  EXPECT_FALSE(fine.SettingRefused());
}

TEST_F(PgConnTest, FailureWithoutSqlstate) {
  CPGConnection conn(option_);
  const std::string pid = BackendPid(conn);
  CPgResult r;
  // An empty statement has no SQLSTATE: reported as a lost connection, which
  // stays open.
  EXPECT_EQ(conn.ExecuteQuery("", &r, false), -1);
  EXPECT_STREQ(conn.getErr(), "execute query sql:  failed, 08006, pg server unalive");
  EXPECT_STREQ(conn.GetErrnum(), "08006");
  EXPECT_EQ(BackendPid(conn), pid);

  // With force_retry it runs once more on a new connection and fails alike.
  EXPECT_EQ(conn.ExecuteQuery("", &r, true), -1);
  EXPECT_STREQ(conn.getErr(), "execute query sql:  failed, 08006, pg server unalive");
  // force_retry opened a new backend, yet the empty statement fails the same way there.
  EXPECT_NE(BackendPid(conn), pid);
}

TEST_F(PgConnTest, ServerErrorKeepsResultAndReportsSqlstate) {
  CPGConnection conn(option_);
  CPgResult r;
  Exec(conn, "SELECT 1 AS kept", &r);
  // The failed statement leaves r holding the earlier rows, as the checks below show.
  EXPECT_EQ(conn.ExecuteQuery("SELEC 1", &r, true), -1);
  EXPECT_EQ(std::string(conn.getErr())
                .rfind("execute query sql: SELEC 1 failed, 42601, ERROR:  "
                       "syntax error",
                       0),
            0u)
      << conn.getErr();
  EXPECT_STREQ(conn.GetErrnum(), "42601");
  ASSERT_EQ(r.GetNumRows(), 1u);
  EXPECT_STREQ(r[0]["kept"], "1");

  // A success zeroes the SQLSTATE and leaves the failure text.
  Exec(conn, "SELECT 1", &r);
  EXPECT_STREQ(conn.GetErrnum(), "");
  EXPECT_EQ(std::string(conn.getErr()).rfind("execute query sql: SELEC 1 failed", 0), 0u);
}

TEST_F(PgConnTest, CommandsSetTheCountAndKeepTheRows) {
  CPGConnection conn(option_);
  const std::string table = orvel_test::UniqueName("pc");
  CPgResult r;
  Exec(conn, "SELECT 'earlier' AS e", &r);
  // -5 cannot come from a command, so reading 0 afterwards shows that CREATE TABLE set the count.
  r.SetAffectedNum(-5);
  Exec(conn, "CREATE TABLE " + table + " (id int, v text)", &r);
  EXPECT_EQ(r.GetAffectedNum(), 0);
  Exec(conn, "INSERT INTO " + table + " VALUES (1, 'a'), (2, NULL), (3, '')", &r);
  EXPECT_EQ(r.GetAffectedNum(), 3);
  // Commands return no rows, so the rows of the earlier SELECT are still in r.
  ASSERT_EQ(r.GetNumRows(), 1u);
  EXPECT_STREQ(r[0]["e"], "earlier");

  // Only the last result of a text of several statements comes back.
  Exec(conn,
       "UPDATE " + table + " SET v = 'NULL' WHERE id = 1; SELECT v FROM " + table + " ORDER BY id",
       &r);
  // Only the final SELECT's three rows come back. The value 'NULL', the SQL NULL and the empty
  // string all read as "NULL".
  ASSERT_EQ(r.GetNumRows(), 3u);
  EXPECT_EQ(r.GetAffectedNum(), 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_STREQ(r[i]["v"], "NULL");

  // Clear empties the rows but leaves the affected count at 3.
  r.Clear();
  EXPECT_EQ(r.GetNumRows(), 0u);
  EXPECT_EQ(r.GetAffectedNum(), 3);
  Exec(conn, "DROP TABLE " + table);
}

TEST_F(PgConnTest, ResultValuesByName) {
  CPGConnection conn(option_);
  CPgResult r;
  Exec(conn,
       "SELECT NULL AS n, '' AS e, 'NULL' AS s, 1 AS x, 2 AS x, ' a \"b'' ' AS q, 'v' AS \"Up\"",
       &r);
  ASSERT_EQ(r.GetNumRows(), 1u);
  // SQL NULL, the empty string and the text 'NULL' cannot be told apart here: each reads as
  // "NULL".
  EXPECT_STREQ(r[0]["n"], "NULL");
  EXPECT_STREQ(r[0]["e"], "NULL");
  EXPECT_STREQ(r[0]["s"], "NULL");
  EXPECT_STREQ(r[0]["x"], "2");  // the later of two equal names
  EXPECT_STREQ(r[0]["q"], " a \"b' ");
  // Lookup by name is case-sensitive, and a missing name reads as "NULL" rather than failing.
  EXPECT_STREQ(r[0]["Up"], "v");
  EXPECT_STREQ(r[0]["up"], "NULL");
  EXPECT_STREQ(r[0]["nothing"], "NULL");

  // By position every column is reached, also the earlier of two equal names.
  ASSERT_EQ(r.GetNumFields(), 7u);
  // The list has eight entries for seven fields, so index 7, one past the last column, is expected
  // to read "NULL" as well.
  const char *by_position[] = {"NULL", "NULL", "NULL", "1", "2", " a \"b' ", "v", "NULL"};
  for (uint64_t i = 0; i < 8; ++i) EXPECT_STREQ(r[0][i], by_position[i]) << i;

  // A query without rows; then rows without columns.
  Exec(conn, "SELECT 1 AS a WHERE false", &r);
  EXPECT_EQ(r.GetNumRows(), 0u);
  EXPECT_EQ(r.GetNumFields(), 1u);
  // Rows with no columns: any name looked up reads "NULL".
  Exec(conn, "SELECT FROM generate_series(1, 3)", &r);
  ASSERT_EQ(r.GetNumRows(), 3u);
  EXPECT_EQ(r.GetNumFields(), 0u);
  EXPECT_STREQ(r[2]["a"], "NULL");
  r.Clear();
  EXPECT_EQ(r.GetNumFields(), 0u);
}

TEST(PgResultDeathTest, IndexBeyondTheRowsStopsTheProcess) {
  CPgResult r;
  // The row index checks against the number of rows and aborts. The parentheses are escaped
  // because EXPECT_DEATH takes a regular expression.
  EXPECT_DEATH(r[0], "index < row_vec_.size\\(\\)");
}

}  // namespace
