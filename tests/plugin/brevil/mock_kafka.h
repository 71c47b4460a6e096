#ifndef ORVEL_TESTS_PLUGIN_BREVIL_MOCK_KAFKA_H_
#define ORVEL_TESTS_PLUGIN_BREVIL_MOCK_KAFKA_H_

// librdkafka's mock cluster as the Kafka broker of the tests and the bench,
// and a plain librdkafka consumer that reads back what was published.

#include <librdkafka/rdkafka.h>
#include <librdkafka/rdkafka_mock.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevil_test {

// Protocol API key of ProduceRequest, for injecting broker errors.
constexpr int16_t kProduceApiKey = 0;

class MockKafka {
 public:
  MockKafka() {
    char errstr[512];
    rd_kafka_conf_t *conf = rd_kafka_conf_new();
    rd_kafka_conf_set(conf, "log_level", "0", errstr, sizeof errstr);
    // The mock brokers take their socket options from this handle. A real
    // broker answers with Nagle's algorithm off; left on here, a reply that
    // follows another one waits for the client's delayed acknowledgement
    // (40 ms on Linux), which made batch times jump at random.
    rd_kafka_conf_set(conf, "socket.nagle.disable", "true", errstr, sizeof errstr);
    rk_ = rd_kafka_new(RD_KAFKA_PRODUCER, conf, errstr, sizeof errstr);
    if (rk_ == nullptr) throw std::runtime_error(errstr);
    cluster_ = rd_kafka_mock_cluster_new(rk_, 1);
    if (cluster_ == nullptr) throw std::runtime_error("mock cluster not created");
  }
  ~MockKafka() {
    rd_kafka_mock_cluster_destroy(cluster_);
    rd_kafka_destroy(rk_);
  }
  MockKafka(const MockKafka &) = delete;
  MockKafka &operator=(const MockKafka &) = delete;

  std::string Bootstraps() const { return rd_kafka_mock_cluster_bootstraps(cluster_); }

  // One partition, so that the order of a topic's messages is the order in
  // which they were produced.
  void CreateTopic(const std::string &topic) {
    if (rd_kafka_mock_topic_create(cluster_, topic.c_str(), 1, 1) != RD_KAFKA_RESP_ERR_NO_ERROR) {
      throw std::runtime_error("mock topic not created: " + topic);
    }
  }

  rd_kafka_mock_cluster_t *cluster() { return cluster_; }

 private:
  rd_kafka_t *rk_ = nullptr;
  rd_kafka_mock_cluster_t *cluster_ = nullptr;
};

// The payloads of partition 0 of `topic` from its beginning: read until
// `expected` messages came (then a short while longer, to see surplus ones)
// or until `timeout` passed.
inline std::vector<std::string> ReadTopic(
    const std::string &bootstraps, const std::string &topic, size_t expected,
    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  char errstr[512];
  rd_kafka_conf_t *conf = rd_kafka_conf_new();
  rd_kafka_conf_set(conf, "bootstrap.servers", bootstraps.c_str(), errstr, sizeof errstr);
  rd_kafka_conf_set(conf, "group.id", "brevil-test-reader", errstr, sizeof errstr);
  rd_kafka_conf_set(conf, "enable.auto.commit", "false", errstr, sizeof errstr);
  rd_kafka_t *consumer = rd_kafka_new(RD_KAFKA_CONSUMER, conf, errstr, sizeof errstr);
  if (consumer == nullptr) throw std::runtime_error(errstr);
  rd_kafka_topic_partition_list_t *parts = rd_kafka_topic_partition_list_new(1);
  rd_kafka_topic_partition_list_add(parts, topic.c_str(), 0)->offset = RD_KAFKA_OFFSET_BEGINNING;
  rd_kafka_assign(consumer, parts);
  rd_kafka_topic_partition_list_destroy(parts);

  std::vector<std::string> payloads;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    rd_kafka_message_t *msg = rd_kafka_consumer_poll(consumer, 100);
    if (msg == nullptr) {
      if (payloads.size() >= expected) break;
      continue;
    }
    if (msg->err == RD_KAFKA_RESP_ERR_NO_ERROR) {
      payloads.emplace_back(static_cast<const char *>(msg->payload), msg->len);
      if (payloads.size() == expected) {
        deadline =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
      }
    }
    rd_kafka_message_destroy(msg);
  }
  rd_kafka_consumer_close(consumer);
  rd_kafka_destroy(consumer);
  return payloads;
}

}  // namespace brevil_test

#endif  // ORVEL_TESTS_PLUGIN_BREVIL_MOCK_KAFKA_H_
