#include "plugin/brevil/kafka_event.h"

#include <cstdint>

#include "common/util.h"
#include "nanolog/NanoLog.hpp"

namespace orvel {

namespace {

constexpr int kFlushTimeoutMs = 10000;
constexpr int kQueueFullPollMs = 1000;
// Room for librdkafka's texts; the error holder keeps less than this anyway.
constexpr size_t kTextSize = 4096;

}  // namespace

KafkaEvent::~KafkaEvent() { release_producer(); }

bool KafkaEvent::init(const std::string &channel_name, const std::string &udf_name,
                      const std::string &param) {
  if (conf_.parse(param)) {
    setErr("%s", conf_.getErr());
    return true;
  }
  nanolog::initialize(nanolog::GuaranteedLogger(), conf_.log_path_,
                      "/" + udf_name + "-brevil-" + std::to_string(GetNowTs()),
                      static_cast<uint32_t>(conf_.log_size_));

  if (!conf_.is_assign_topic()) {
    topic_ = "cdc_kafka_" + channel_name;
  } else if (conf_.get_assign_topic(channel_name, topic_)) {
    setErr("%s", conf_.getErr());
    return true;
  }

  // A second init without close: the earlier producer delivers what it holds
  // before it is replaced, instead of leaking with its threads.
  release_producer();
  if (init_producer()) return true;
  LOG_INFO << "brevil plugin init ok ...";
  return false;
}

bool KafkaEvent::init_producer() {
  char errstr[kTextSize] = "";
  rdkafka_bridge::ProducerStep failed_step;
  const std::string &brokers = conf_.get_brokers();
  producer_ = rdkafka_bridge::CreateProducer(brokers.data(), brokers.size(), &dr_cb_, &failed_step,
                                             errstr, sizeof errstr);
  if (producer_ != nullptr) return false;
  switch (failed_step) {
    case rdkafka_bridge::ProducerStep::kBootstrapServers:
      setErr("set bootstap servers failed: %s", errstr);
      LOG_CRIT << "set bootstap servers failed: " << errstr;
      break;
    case rdkafka_bridge::ProducerStep::kDrCb:
      setErr("set dr_cb failed: %s", errstr);
      LOG_CRIT << "set dr_cb failed: " << errstr;
      break;
    case rdkafka_bridge::ProducerStep::kCreate:
      setErr("Failed to create producer:: %s", errstr);
      LOG_CRIT << "Failed to create producer: " << errstr;
      break;
  }
  return true;
}

// The lines logged here carry this function's name, so the producing and
// draining loops stay in it rather than in helpers.
bool KafkaEvent::execute(const std::string & /*channel_name*/, const std::string & /*udf_name*/,
                         const Event_list &ev_list) {
  if (producer_ == nullptr && init_producer()) return true;
  dr_cb_.is_ok_ = true;
  for (const event_msg &event : ev_list) {
    int32_t code;
    while ((code = rdkafka_bridge::Produce(producer_, topic_.data(), topic_.size(), event.event_,
                                           event.event_len_)) != rdkafka_bridge::kNoError) {
      char text[kTextSize];
      rdkafka_bridge::ErrorText(code, text, sizeof text);
      setErr("%s failed to produce to topic: %s", topic_.c_str(), text);
      LOG_CRIT << topic_ << " failed to produce to topic: " << text;
      // The events queued before stay with the producer; their reports count
      // for the next execute.
      if (code != rdkafka_bridge::kQueueFull) return true;
      // A full queue refuses the event, it does not lose it: serve reports to
      // make room and offer the same event again, so the batch stays whole and
      // in order.
      rdkafka_bridge::Poll(producer_, kQueueFullPollMs);
    }
  }
  for (;;) {
    rdkafka_bridge::Flush(producer_, kFlushTimeoutMs);
    int queued = rdkafka_bridge::OutqLen(producer_);
    if (queued <= 0) return !dr_cb_.is_ok_;
    LOG_INFO << queued << " message(s) were not delivered";
  }
}

void KafkaEvent::close(const std::string & /*channel_name*/, const std::string & /*udf_name*/) {
  release_producer();
}

void KafkaEvent::release_producer() {
  if (producer_ == nullptr) return;
  do {
    rdkafka_bridge::Flush(producer_, kFlushTimeoutMs);
  } while (rdkafka_bridge::OutqLen(producer_) > 0);
  rdkafka_bridge::DestroyProducer(producer_);
  producer_ = nullptr;
}

bool KafkaEvent::can_skip_gtid(const std::string & /*gtid*/) { return false; }

void KafkaEvent::add_skip_gtid(const std::string & /*gtid*/) {}

}  // namespace orvel
