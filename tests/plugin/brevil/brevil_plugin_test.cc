// The plug-in as the server sees it: loaded by the test host, publishing to
// librdkafka's mock cluster, read back by a plain librdkafka consumer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/brevil/host_runner.h"
#include "plugin/brevil/mock_kafka.h"
#include "plugin/brevil/test_events.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using brevil_test::HostAnswer;
using brevil_test::MakeEvent;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets its own mock cluster and temporary directory; dir_ is initialised from temp_dir_,
// so temp_dir_ must stay declared above it.
class BrevilPluginTest : public ::testing::Test {
 protected:
  // A configuration for the mock cluster, logging into the test's directory.
  std::string Param(const std::string &extra = "") const {
    // extra is spliced in just before the closing brace, so it must start with a comma.
    return "{\"brokers\":\"" + kafka_.Bootstraps() + "\",\"log_path\":\"" + dir_ + "\"" + extra +
           "}";
  }

  std::vector<HostAnswer> Run(const std::string &script) {
    // The host runs the script in dir_ and returns one answer per script line, as the answer
    // counts in the tests below show.
    return brevil_test::RunHost(BREVIL_TEST_HOST, BREVIL_PLUGIN, dir_, script);
  }

  // The whole of the one log file of sink `udf` (file number 1).
  std::string LogOf(const std::string &udf) const {
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(udf + "-brevil-", 0) == 0) found.push_back(entry.path());
    }
    // Exactly one log file is expected; on any other count the empty text returned makes the
    // caller's content checks fail too.
    EXPECT_EQ(found.size(), 1u) << "log files of " << udf;
    if (found.size() != 1) return "";
    // Only file number 1 is accepted, so a sink that started a second file would fail here.
    EXPECT_TRUE(std::regex_match(found[0].filename().string(),
                                 std::regex(udf + "-brevil-[0-9]+\\.1\\.txt")));
    std::ifstream in(found[0]);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline, so a text ending in '\n' gives no empty last line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::vector<std::string> Events(size_t first, size_t count, size_t size) {
    std::vector<std::string> events;
    // Expected payloads for indices first through first + count - 1, all of the given size.
    for (size_t i = first; i < first + count; ++i) events.push_back(MakeEvent(i, size));
    return events;
  }

  brevil_test::MockKafka kafka_;
  const orvel_test::TempDir temp_dir_;
  const std::string dir_ = temp_dir_.path();
};

TEST_F(BrevilPluginTest, PublishesBatchesWholeAndInOrderToTheChannelTopic) {
  kafka_.CreateTopic("cdc_kafka_dc1-ch");
  // Read against Events(0, 10001, 200), the execute lines give first index, count and size: an
  // empty batch, event 0, then events 1 to 10000.
  auto answers =
      Run("create\tA\n"
          "init\tA\tdc1-ch\talpha\t" +
          Param() +
          "\n"
          "execute\tA\t0\t0\t200\n"
          "execute\tA\t0\t1\t200\n"
          "execute\tA\t1\t10000\t200\n"
          "can_skip_gtid\tA\t\n"
          "add_skip_gtid\tA\tuuid:1-5\n"
          "can_skip_gtid\tA\tuuid:1-5\n"
          "close\tA\n"
          "destroy\tA\n"
          "destroy_null\n");
  ASSERT_EQ(answers.size(), 11u);
  EXPECT_EQ(answers[0].error, "") << "a fresh sink has an empty error text";
  // Indices 1 to 5 and 7 are init, the three executes and both can_skip_gtid calls; the answers to
  // add_skip_gtid, close and both destroys are not checked.
  for (int i : {1, 2, 3, 4, 5, 7}) {
    EXPECT_EQ(answers[i].result, "0") << answers[i].command << ": " << answers[i].error;
  }

  // Reading back exactly 10001 messages equal to the generated events shows none were dropped,
  // duplicated or reordered across the three batches.
  EXPECT_EQ(brevil_test::ReadTopic(kafka_.Bootstraps(), "cdc_kafka_dc1-ch", 10001),
            Events(0, 10001, 200));

  std::vector<std::string> lines = Lines(LogOf("alpha"));
  // Every line must carry a timestamp with microseconds, an INFO or CRIT level, a numeric field,
  // and a bracket ending in the function name and a number.
  const std::regex format(
      "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}\\]\\[(INFO|CRIT)\\]\\[\\d+\\]"
      "\\[[^\\]]+:(init|execute|dr_cb):\\d+\\] .*");
  const std::regex delivered(
      ".*\\[[^\\]]*:dr_cb:\\d+\\] % Message delivered to topic cdc_kafka_dc1-ch \\[0\\] at offset "
      "(\\d+)");
  // Delivery reports must appear in offset order 0, 1, 2, and one per event: 10001 in all.
  size_t next_offset = 0;
  for (const std::string &line : lines) {
    EXPECT_TRUE(std::regex_match(line, format)) << line;
    std::smatch m;
    if (std::regex_match(line, m, delivered)) {
      EXPECT_EQ(std::stoul(m[1]), next_offset++);
    }
  }
  EXPECT_EQ(next_offset, 10001u);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr("[INFO]"));
  EXPECT_THAT(lines[0], HasSubstr(":init:"));
  EXPECT_THAT(lines[0], HasSubstr("] brevil plugin init ok ..."));
}

TEST_F(BrevilPluginTest, AssignTopicsChooseTheTopicByTheChannelKey) {
  kafka_.CreateTopic("orders");
  std::string assign =
      ",\"assign_topics\":[{\"channel_name\":\"a\",\"kafka_topic\":\"orders\"},"
      "{\"channel_name\":\"b\",\"kafka_topic\":\"other\"}]";
  auto answers =
      Run("create\tA\n"
          "init\tA\tdc1-x-a\tudf\t" +
          Param(assign) +
          "\n"
          "execute\tA\t0\t3\t50\n"
          "close\tA\n");
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[1].result, "0") << answers[1].error;
  EXPECT_EQ(answers[2].result, "0") << answers[2].error;
  // Only the three events are read from "orders".
  EXPECT_EQ(brevil_test::ReadTopic(kafka_.Bootstraps(), "orders", 3), Events(0, 3, 50));
}

TEST_F(BrevilPluginTest, ExecuteAfterCloseUsesANewProducerOnTheSameTopic) {
  kafka_.CreateTopic("cdc_kafka_ch");
  auto answers =
      Run("create\tA\n"
          "close\tA\n"  // no producer yet: nothing to do
          "init\tA\tch\tudf\t" +
          Param() +
          "\n"
          "execute\tA\t0\t2\t30\n"
          "close\tA\n"
          "close\tA\n"
          "execute\tA\t2\t2\t30\n"
          "destroy\tA\n");  // releases the producer close did not
  ASSERT_EQ(answers.size(), 8u);
  EXPECT_EQ(answers[2].result, "0");
  EXPECT_EQ(answers[3].result, "0");
  // The execute after two closes succeeds, and events 2 and 3 follow 0 and 1 on the same topic.
  EXPECT_EQ(answers[6].result, "0") << answers[6].error;
  EXPECT_EQ(brevil_test::ReadTopic(kafka_.Bootstraps(), "cdc_kafka_ch", 4), Events(0, 4, 30));
}

TEST_F(BrevilPluginTest, SecondInitWithoutCloseDeliversTheEarlierProducersEvents) {
  kafka_.CreateTopic("cdc_kafka_one");
  kafka_.CreateTopic("cdc_kafka_two");
  // The earlier producer is released by the second init, not leaked.
  auto answers =
      Run("create\tA\n"
          "init\tA\tone\tudf\t" +
          Param() +
          "\n"
          "execute\tA\t0\t2\t30\n"
          "init\tA\ttwo\tudf\t" +
          Param() +
          "\n"
          "execute\tA\t2\t2\t30\n"
          "close\tA\n"
          "destroy\tA\n");
  ASSERT_EQ(answers.size(), 7u);
  for (int i : {1, 2, 3, 4}) EXPECT_EQ(answers[i].result, "0") << answers[i].error;
  // Events 0 and 1 reach the first topic even though no close came before the second init.
  EXPECT_EQ(brevil_test::ReadTopic(kafka_.Bootstraps(), "cdc_kafka_one", 2), Events(0, 2, 30));
  EXPECT_EQ(brevil_test::ReadTopic(kafka_.Bootstraps(), "cdc_kafka_two", 2), Events(2, 2, 30));
}

TEST_F(BrevilPluginTest, InitFailuresReportTheirTexts) {
  struct Case {
    std::string channel;
    std::string param;
    std::string error;
    // A log is only opened once the parameter parses and names brokers; the first three cases fail
    // before that.
    bool opens_log;  // only a text that parses replaces the log
  };
  const std::vector<Case> cases = {
      {"ch", "", "parse param  failed: 1\n", false},
      {"ch", "{\"brokers\":\"x\"} tail", "parse param {\"brokers\":\"x\"} tail failed: 2\n", false},
      {"ch", "{\"log_path\":\".\"}", "miss brokers in the param", false},
      {"dc-east-b", Param(",\"assign_topics\":[{\"channel_name\":\"a\",\"kafka_topic\":\"t\"}]"),
       "get key: b is not in assign_topics", true},
      {"ch", Param(",\"assign_topics\":[]"), "get key: ch is not in assign_topics", true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    // A different udf per case keeps one case's log file from being counted in the next, since all
    // share dir_.
    const std::string udf = "case" + std::to_string(i);
    // The host runs in dir_, so a log under the default "." would land there too.
    auto answers = Run("create\tA\ninit\tA\t" + c.channel + "\t" + udf + "\t" + c.param + "\n");
    ASSERT_EQ(answers.size(), 2u);
    // "1" is the failure result; the error text must match exactly.
    EXPECT_EQ(answers[1].result, "1") << c.param;
    EXPECT_EQ(answers[1].error, c.error) << c.param;
    size_t logs = 0;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      // Counts only files with this case's prefix.
      logs += entry.path().filename().string().rfind(udf + "-brevil-", 0) == 0;
    }
    EXPECT_EQ(logs, c.opens_log ? 1u : 0u) << c.param;
  }
}

TEST_F(BrevilPluginTest, TwoSinksLogIntoTheNewestFileAndTheFirstFileIsComplete) {
  kafka_.CreateTopic("cdc_kafka_a");
  kafka_.CreateTopic("cdc_kafka_b");
  auto answers =
      Run("create\tA\n"
          "init\tA\ta\tfirst\t" +
          Param() +
          "\n"
          "execute\tA\t0\t1\t20\n"
          "create\tB\n"
          "init\tB\tb\tsecond\t" +
          Param() +
          "\n"
          "execute\tA\t1\t1\t20\n"
          "execute\tB\t0\t1\t20\n"
          "close\tA\n"
          "close\tB\n"
          "destroy\tA\n"
          "destroy\tB\n");
  ASSERT_EQ(answers.size(), 11u);
  // Indices 1, 2, 4, 5 and 6 are both inits and the three executes.
  for (int i : {1, 2, 4, 5, 6}) EXPECT_EQ(answers[i].result, "0") << answers[i].error;

  std::string first = LogOf("first");
  EXPECT_THAT(first, HasSubstr("] brevil plugin init ok ...\n"));
  // The first file holds A's first delivery but not its second, which came after B opened its log.
  EXPECT_THAT(first, HasSubstr("] % Message delivered to topic cdc_kafka_a [0] at offset 0\n"));
  EXPECT_THAT(first, Not(HasSubstr("at offset 1")));
  ASSERT_FALSE(first.empty());
  // Ending in a newline shows the first file's last line was written whole.
  EXPECT_EQ(first.back(), '\n');

  std::string second = LogOf("second");
  EXPECT_THAT(second, HasSubstr("] brevil plugin init ok ...\n"));
  // A's later delivery goes into the second sink's file, the newest one opened.
  EXPECT_THAT(second, HasSubstr("] % Message delivered to topic cdc_kafka_a [0] at offset 1\n"));
  EXPECT_THAT(second, HasSubstr("] % Message delivered to topic cdc_kafka_b [0] at offset 0\n"));
}

TEST_F(BrevilPluginTest, FailedDeliveryFailsTheBatchWithCritLines) {
  kafka_.CreateTopic("cdc_kafka_ch");
  // A non-retriable answer to the first produce request fails its messages.
  rd_kafka_mock_push_request_errors(kafka_.cluster(), brevil_test::kProduceApiKey, 1,
                                    RD_KAFKA_RESP_ERR_MSG_SIZE_TOO_LARGE);
  auto answers =
      Run("create\tA\n"
          "init\tA\tch\tudf\t" +
          Param() +
          "\n"
          "execute\tA\t0\t3\t40\n"
          "execute\tA\t3\t3\t40\n"
          "close\tA\n");
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[2].result, "1");
  // A batch failed by delivery reports has result "1" but leaves the error text empty.
  EXPECT_EQ(answers[2].error, "") << "a failed report sets no error text";
  EXPECT_EQ(answers[3].result, "0") << "the next batch is judged by its own reports";

  // The failed request held the first k events of the batch (k depends on how
  // the producer batched them); one CRIT line each, and only they are lost.
  std::string log = LogOf("udf");
  const std::regex failed(
      "\\[CRIT\\]\\[\\d+\\]\\[[^\\]]+:dr_cb:\\d+\\] % Message delivery failed: "
      "Broker: Message size too large\n");
  size_t k =
      std::distance(std::sregex_iterator(log.begin(), log.end(), failed), std::sregex_iterator());
  ASSERT_GE(k, 1u);
  ASSERT_LE(k, 3u);
  // Worked: k = 2 means events 0 and 1 were lost, so events 2 to 5, four of them, are on the
  // topic.
  EXPECT_EQ(brevil_test::ReadTopic(kafka_.Bootstraps(), "cdc_kafka_ch", 6 - k),
            Events(k, 6 - k, 40));
}

TEST_F(BrevilPluginTest, RefusedEventFailsTheBatchAtOnce) {
  kafka_.CreateTopic("cdc_kafka_ch");
  // Larger than the producer's message.max.bytes default: refused by produce
  // itself, before anything reaches a broker.
  auto answers =
      Run("create\tA\n"
          "init\tA\tch\tudf\t" +
          Param() +
          "\n"
          "execute\tA\t0\t2\t1100000\n"
          "execute\tA\t2\t1\t30\n"
          "close\tA\n");
  ASSERT_EQ(answers.size(), 5u);
  // This refusal comes from the produce call itself, so the error text is set, unlike the delivery
  // failure above.
  EXPECT_EQ(answers[2].result, "1");
  EXPECT_EQ(answers[2].error,
            "cdc_kafka_ch failed to produce to topic: Broker: Message size too large");
  EXPECT_EQ(answers[3].result, "0") << answers[3].error;
  const std::vector<std::string> lines = Lines(LogOf("udf"));
  size_t refusals = 0;
  for (const std::string &line : lines) {
    refusals += std::regex_match(
        line, std::regex(".*\\[CRIT\\]\\[\\d+\\]\\[[^\\]]+:execute:\\d+\\] cdc_kafka_ch failed to "
                         "produce to topic: Broker: Message size too large"));
  }
  // Only the first event of the batch is refused and logged; the second is never produced.
  EXPECT_EQ(refusals, 1u) << "the rest of a refused batch is not offered";
  // The topic holds only event 2 from the following batch.
  EXPECT_EQ(brevil_test::ReadTopic(kafka_.Bootstraps(), "cdc_kafka_ch", 1), Events(2, 1, 30));
}

TEST_F(BrevilPluginTest, BatchLargerThanTheProducerQueueLosesNothing) {
  kafka_.CreateTopic("cdc_kafka_ch");
  // librdkafka's producer queue holds 100,000 messages by default.
  const size_t count = 120000;
  auto answers =
      Run("create\tA\n"
          "init\tA\tch\tudf\t" +
          Param() +
          "\n"
          "execute\tA\t0\t" +
          std::to_string(count) +
          "\t10\n"
          "close\tA\n");
  ASSERT_EQ(answers.size(), 4u);
  // Despite hitting a full queue the batch succeeds; the queue-full text stays as the error.
  EXPECT_EQ(answers[2].result, "0");
  EXPECT_EQ(answers[2].error, "cdc_kafka_ch failed to produce to topic: Local: Queue full")
      << "the queue must have been full for this test to mean anything";
  // The line names the operation that refused the event.
  const std::string log = LogOf("udf");
  const std::string refused = "] cdc_kafka_ch failed to produce to topic: Local: Queue full\n";
  size_t end = log.find(refused);
  ASSERT_NE(end, std::string::npos);
  size_t begin = log.rfind('\n', end);
  // begin becomes the start of the line holding the refusal, or 0 when it is the first line.
  begin = begin == std::string::npos ? 0 : begin + 1;
  EXPECT_TRUE(std::regex_match(log.substr(begin, end - begin),
                               std::regex(".*\\[CRIT\\]\\[\\d+\\]\\[[^\\]]+:execute:\\d+")))
      << log.substr(begin, end - begin);
  // All 120000 events are read back, so the event refused for a full queue was still delivered.
  EXPECT_EQ(brevil_test::ReadTopic(kafka_.Bootstraps(), "cdc_kafka_ch", count),
            Events(0, count, 10));
}

}  // namespace
