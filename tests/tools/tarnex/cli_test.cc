/*
 * Tests the tarnex command-line parser through ParseCommandLine, PrintUsage and SplitTableName,
 * capturing what each writes to its out and err streams. Parse puts the program name in front and
 * builds an argv of pointers into the argument strings. Required supplies the options a run cannot
 * do without, so each case adds only what it tests. The table tests check the outcome, whether the
 * usage text went to out, the exact err text, and that the password or text typed after an option
 * name never reaches err. The other tests check derived values: row group bytes, the hdfs URL and
 * directory, and the output file names.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// What one parse leaves behind: the outcome, the filled CommandLine, and the text written to out
// and err.
struct ParseRun {
  CliOutcome outcome;
  CommandLine cli;
  std::string out;
  std::string err;
};

ParseRun Parse(std::vector<std::string> args) {
  // ParseCommandLine takes argv[0] as the program name, so the real arguments start after it.
  args.insert(args.begin(), "tarnex");
  std::vector<const char *> argv;
  // argv points into the strings of `args`, which live until Parse returns, so the pointers stay
  // valid through the call.
  for (const std::string &a : args) argv.push_back(a.c_str());
  ParseRun run;
  std::ostringstream out, err;
  run.outcome = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &run.cli, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The options without which a run is refused, as HelpAndRefusals shows. The password "secret" lets
// the tests check that it never reaches err. `more` goes after them.
std::vector<std::string> Required(std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--meta_dbs",    "127.0.0.1:3306", "--meta_user",  "u",
                                   "--meta_passwd", "secret",         "--cluster_id", "1",
                                   "--db_table",    "d_$$_s.t"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string Usage() {
  std::ostringstream out;
  PrintUsage(out);
  return out.str();
}

TEST(CommandLine, UsageListsEveryOptionInOrder) {
  std::string usage = Usage();
  // rfind at position 0 matches only at the start, so the usage must begin with this header.
  EXPECT_EQ(usage.rfind("tarnex:\n", 0), 0u);
  const char *order[] = {"--help",       "--meta_dbs",       "--meta_user",        "--meta_passwd",
                         "--cluster_id", "--row_group_size", "--db_table",         "--storage_type",
                         "--hdfs_conf",  "--file_dir",       "--compression_type", "--parquet_name",
                         "--thread_num", "--batch_num"};
  // Each name is searched for from where the previous one was found, so the options must appear in
  // this order.
  size_t at = 0;
  for (const char *name : order) {
    size_t found = usage.find(name, at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
  // The usage text ends with an empty line.
  EXPECT_EQ(usage.substr(usage.size() - 2), "\n\n");
}

TEST(CommandLine, HelpAndRefusals) {
  // Each case gives the arguments, the outcome, whether out must equal the usage text (otherwise
  // it must be empty), and the exact err text. No arguments, or a help option even among others,
  // print the usage and succeed. Stray words, an empty password, a missing cluster_id, and a zero
  // or negative size fail with the usage only. A wrong hdfs setup fails with an err line and no
  // usage.
  struct Case {
    std::vector<std::string> args;
    CliOutcome outcome;
    bool usage;
    std::string err;
  } cases[] = {
      {{}, CliOutcome::kExitSuccess, true, ""},
      {{"--help"}, CliOutcome::kExitSuccess, true, ""},
      {{"-h", "--meta_dbs", "x"}, CliOutcome::kExitSuccess, true, ""},
      {{"stray", "words"}, CliOutcome::kExitFailure, true, ""},
      {{"--meta_dbs", "a", "--meta_user", "u", "--meta_passwd", "", "--cluster_id", "1",
        "--db_table", "d_$$_s.t"},
       CliOutcome::kExitFailure,
       true,
       ""},
      {{"--meta_dbs", "a", "--meta_user", "u", "--meta_passwd", "p", "--db_table", "d_$$_s.t"},
       CliOutcome::kExitFailure,
       true,
       ""},
      {Required({"--row_group_size", "0"}), CliOutcome::kExitFailure, true, ""},
      {Required({"--row_group_size", "-2"}), CliOutcome::kExitFailure, true, ""},
      {Required({"--thread_num", "0"}), CliOutcome::kExitFailure, true, ""},
      {Required({"--batch_num", "-1"}), CliOutcome::kExitFailure, true, ""},
      {Required({"--storage_type", "hdfs"}), CliOutcome::kExitFailure, false,
       "please input hdfs_cnf when storage_type = hdfs\n"},
      {Required({"--storage_type", "hdfs", "--hdfs_conf", "?b"}), CliOutcome::kExitFailure, false,
       "input hdfs_cnf format wrong, please check\n"},
      {Required({"--storage_type", "hdfs", "--hdfs_conf", "a?b?c"}), CliOutcome::kExitFailure,
       false, "input hdfs_cnf format wrong, please check\n"},
  };
  for (const Case &c : cases) {
    std::string shown;
    // Brackets around each argument make empty ones, such as the empty password, visible in
    // failure messages.
    for (const std::string &a : c.args) shown += "[" + a + "]";
    ParseRun run = Parse(c.args);
    EXPECT_EQ(run.outcome, c.outcome) << shown;
    EXPECT_EQ(run.out, c.usage ? Usage() : "") << shown;
    EXPECT_EQ(run.err, c.err) << shown;
    // Whatever the outcome, the password from Required never shows in err.
    EXPECT_EQ(run.err.find("secret"), std::string::npos) << shown;
  }
}

TEST(CommandLine, ParserRefusalsNameTheOptionButNothingTypedAfterIt) {
  // `names` must be in the message, `hidden` (the part typed after a
  // registered option name, or a token that starts with none) must not.
  const struct {
    std::vector<std::string> args;
    std::string names;
    std::string hidden;
  } cases[] = {
      {{"--meta_passwdSECRET"}, "unrecognised option '--meta_passwd'", "SECRET"},
      {{"--meta_passwd_SECRET"}, "unrecognised option '--meta_passwd'", "SECRET"},
      {{"--meta_passwd:SECRET"}, "unrecognised option '--meta_passwd'", "SECRET"},
      {{"--meta_passwd/SECRET"}, "unrecognised option '--meta_passwd'", "SECRET"},
      {{"--cluster_id=SECRET"}, "for option '--cluster_id' is invalid", "SECRET"},
      {{"--cluster_id", "SECRET"}, "for option '--cluster_id' is invalid", "SECRET"},
      {{"--thread_num=4SECRET"}, "for option '--thread_num' is invalid", "SECRET"},
      {{"--meta_passwd=a", "--meta_passwd=SECRET"},
       "'--meta_passwd' cannot be specified",
       "SECRET"},
      {{"--help=SECRET"}, "'--help' does not take any arguments", "SECRET"},
      {{"-hSECRET"}, "unrecognised option '-h'", "SECRET"},
      {{"--meta_passwd="}, "'--meta_passwd' should follow immediately", ""},
      {{"--db_table"}, "'--db_table' is missing", ""},
      {{"--meta"}, "ambiguous and matches '--meta_dbs', '--meta_passwd', and '--meta_user'", ""},
      {{"--meta=SECRET"}, "ambiguous", "SECRET"},
      {{"--bogus"}, "unrecognised option (", "bogus"},
      {{"--meta_pw=SECRET"}, "unrecognised option (", "SECRET"},
      {{"-pSECRET"}, "unrecognised option (", "SECRET"},
      {{"-p=SECRET"}, "unrecognised option (", "SECRET"},
  };
  for (const auto &c : cases) {
    // The last argument is the one that holds the hidden text, in every case that has any.
    SCOPED_TRACE(c.args.back());
    ParseRun run = Parse(c.args);
    EXPECT_EQ(run.outcome, CliOutcome::kExitFailure);
    EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
    if (!c.hidden.empty()) {
      EXPECT_EQ(run.err.find(c.hidden), std::string::npos) << run.err;
    }
    // Every refusal from the parser also prints the usage text to out.
    EXPECT_EQ(run.out, Usage());
  }
}

TEST(CommandLine, RowGroupSizeInBytes) {
  // The option is in MiB and the result in bytes, at 1048576 bytes per MiB: 2048 gives 2147483648,
  // which is past 32 bits, and 2147483647 MiB still fits int64_t. "-1" gives the 16 MiB default,
  // the same as leaving the option out, which is checked last.
  struct Case {
    const char *mib;
    int64_t bytes;
  } cases[] = {{"1", 1048576},         {"16", 16777216},
               {"-1", 16777216},       {"2048", 2147483648},
               {"4096", 4294967296LL}, {"2147483647", 2147483647LL * 1048576}};
  for (const Case &c : cases) {
    ParseRun run = Parse(Required({"--row_group_size", c.mib}));
    ASSERT_EQ(run.outcome, CliOutcome::kRun) << c.mib;
    EXPECT_EQ(run.cli.row_group_size, c.bytes) << c.mib;
  }
  EXPECT_EQ(Parse(Required()).cli.row_group_size, 16777216);
}

TEST(CommandLine, HdfsConfigurationAndOutputNames) {
  struct Case {
    std::vector<std::string> more;
    std::string url, dir, write_file, parquet_file;
  } cases[] = {
      {{}, "", "", ".//.d_$$_s.t.parquet", ".//d_$$_s.t.parquet"},
      {{"--file_dir", "/out"}, "", "", "/out/.d_$$_s.t.parquet", "/out/d_$$_s.t.parquet"},
      {{"--file_dir", "/out/"}, "", "", "/out//.d_$$_s.t.parquet", "/out//d_$$_s.t.parquet"},
      {{"--parquet_name", "x.parquet"}, "", "", ".//.x.parquet", ".//x.parquet"},
      {{"--storage_type", "hdfs", "--hdfs_conf", "a?b", "--file_dir", "/out"},
       "a",
       "b",
       ".//.d_$$_s.t.parquet",
       ".//d_$$_s.t.parquet"},
      {{"--storage_type", "hdfs", "--hdfs_conf", "a??b"},
       "a",
       "b",
       ".//.d_$$_s.t.parquet",
       ".//d_$$_s.t.parquet"},
      {{"--storage_type", "other", "--file_dir", "/out"},
       "",
       "",
       ".//.d_$$_s.t.parquet",
       ".//d_$$_s.t.parquet"},
  };
  for (const Case &c : cases) {
    ParseRun run = Parse(Required(c.more));
    ASSERT_EQ(run.outcome, CliOutcome::kRun);
    EXPECT_EQ(run.cli.hdfs_url, c.url);
    EXPECT_EQ(run.cli.hdfs_dir, c.dir);
    EXPECT_EQ(run.cli.write_file, c.write_file);
    EXPECT_EQ(run.cli.parquet_file, c.parquet_file);
  }
}

TEST(CommandLine, DefaultsAndUnambiguousPrefixes) {
  // "--thread" and "--batch_n" are unambiguous prefixes of --thread_num and --batch_num. They take
  // their value after "=" or as the next argument.
  ParseRun run = Parse(Required({"--thread=3", "--batch_n", "7"}));
  ASSERT_EQ(run.outcome, CliOutcome::kRun);
  EXPECT_EQ(run.cli.thread_num, 3);
  EXPECT_EQ(run.cli.batch_num, 7);
  EXPECT_EQ(run.cli.compression_type, "snappy");
  EXPECT_EQ(run.cli.storage_type, "local");
  EXPECT_EQ(run.cli.cluster_id, 1);
}

// SplitTableName returns false when it succeeds and true on a format error. It writes the database
// piece to `db` and the schema and table pieces to g_schema and g_table.
TEST(TableNameSplit, PiecesAndFormatFailures) {
  std::string db;
  std::ostringstream out, err;
  ASSERT_FALSE(SplitTableName("d_$$_s.t", &db, out, err));
  EXPECT_EQ(db, "d");
  EXPECT_EQ(g_schema, "s");
  EXPECT_EQ(g_table, "t");
  EXPECT_EQ(out.str() + err.str(), "");

  // None of these has the d_$$_s.t shape: no separator, no dot, an extra dot, two separators, an
  // empty schema. Each failure names the input on err and prints the usage to out.
  for (const char *bad : {"dst", "d_$$_t", "d_$$_s.t.u", "a_$$_b_$$_c.d", "d_$$_.t"}) {
    std::ostringstream bad_out, bad_err;
    EXPECT_TRUE(SplitTableName(bad, &db, bad_out, bad_err)) << bad;
    EXPECT_EQ(bad_err.str(), std::string("input db_table ") + bad + " format wrong\n");
    EXPECT_EQ(bad_out.str(), Usage());
  }
}

}  // namespace
