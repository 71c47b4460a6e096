// Built with the default std::string layout, like librdkafka++ itself.
#include "plugin/brevil/rdkafka_bridge.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace orvel {
namespace rdkafka_bridge {

// The codes are plain ints in the header so callers never have to name RdKafka; these checks stop
// the build if they drift from librdkafka's enum.
static_assert(kNoError == RdKafka::ERR_NO_ERROR, "error code mismatch");
static_assert(kQueueFull == RdKafka::ERR__QUEUE_FULL, "error code mismatch");

namespace {

// Copies as much as fits and always terminates: with to_size 4, "abcdef" becomes "abc" and a '\0';
// with to_size 0 nothing is written.
void CopyText(const std::string &from, char *to, size_t to_size) {
  if (to_size == 0) return;
  size_t n = std::min(from.size(), to_size - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

KafkaProducer *CreateProducer(const char *brokers, size_t brokers_len, KafkaEventCB *dr_cb,
                              ProducerStep *failed_step, char *errstr, size_t errstr_size) {
  // The configuration is owned here and freed on every return, the successful one included.
  std::unique_ptr<RdKafka::Conf> conf(RdKafka::Conf::create(RdKafka::Conf::CONF_GLOBAL));
  std::string reason;
  if (conf->set("bootstrap.servers", std::string(brokers, brokers_len), reason) !=
      RdKafka::Conf::CONF_OK) {
    *failed_step = ProducerStep::kBootstrapServers;
    CopyText(reason, errstr, errstr_size);
    return nullptr;
  }
  // The cast picks the set overload that takes a delivery-report callback.
  if (conf->set("dr_cb", static_cast<RdKafka::DeliveryReportCb *>(dr_cb), reason) !=
      RdKafka::Conf::CONF_OK) {
    *failed_step = ProducerStep::kDrCb;
    CopyText(reason, errstr, errstr_size);
    return nullptr;
  }
  RdKafka::Producer *producer = RdKafka::Producer::create(conf.get(), reason);
  // failed_step and errstr are written only on failure; the null pointer still goes back through
  // the common return below.
  if (producer == nullptr) {
    *failed_step = ProducerStep::kCreate;
    CopyText(reason, errstr, errstr_size);
  }
  return producer;
}

// The topic becomes a std::string only on this side; key, headers and opaque are passed as null.
int32_t Produce(KafkaProducer *producer, const char *topic, size_t topic_len, const char *payload,
                size_t payload_len) {
  // RK_MSG_COPY: librdkafka copies the payload and never writes through it.
  return producer->produce(std::string(topic, topic_len), RdKafka::Topic::PARTITION_UA,
                           RdKafka::Producer::RK_MSG_COPY, const_cast<char *>(payload), payload_len,
                           nullptr, 0, 0, nullptr, nullptr);
}

void Poll(KafkaProducer *producer, int timeout_ms) { producer->poll(timeout_ms); }

// Flush's result is dropped, so a caller reads OutqLen afterwards to learn what is still queued.
void Flush(KafkaProducer *producer, int timeout_ms) { producer->flush(timeout_ms); }

int OutqLen(KafkaProducer *producer) { return producer->outq_len(); }

// The delete happens in this unit, so the destructor runs under the library's string layout.
void DestroyProducer(KafkaProducer *producer) { delete producer; }

void ErrorText(int32_t code, char *text, size_t text_size) {
  CopyText(RdKafka::err2str(static_cast<RdKafka::ErrorCode>(code)), text, text_size);
}

}  // namespace rdkafka_bridge
}  // namespace orvel
