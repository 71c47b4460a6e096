#ifndef ORVEL_PLUGIN_BREVIL_KAFKA_EVENT_H_
#define ORVEL_PLUGIN_BREVIL_KAFKA_EVENT_H_

#include <string>

#include "dispatch_event.h"
#include "plugin/brevil/kafka_conf.h"
#include "plugin/brevil/kafka_event_cb.h"
#include "plugin/brevil/rdkafka_bridge.h"

namespace orvel {

// Publishes each event of a batch as one Kafka message to the topic chosen by
// init, and reports a batch as done only once the producer has nothing left to
// deliver. Lines go to the process-wide log that every init replaces.
class KafkaEvent : public CDispatchEvent {
 public:
  KafkaEvent() = default;
  // Releases a producer that close did not, as close would.
  ~KafkaEvent() override;
  KafkaEvent(const KafkaEvent &) = delete;
  KafkaEvent &operator=(const KafkaEvent &) = delete;

  bool init(const std::string &channel_name, const std::string &udf_name,
            const std::string &param) override;
  bool execute(const std::string &channel_name, const std::string &udf_name,
               const Event_list &ev_list) override;
  void close(const std::string &channel_name, const std::string &udf_name) override;
  bool can_skip_gtid(const std::string &gtid) override;
  void add_skip_gtid(const std::string &gtid) override;

 private:
  bool init_producer();
  void release_producer();

  KafkaConf conf_;
  std::string topic_;
  KafkaProducer *producer_ = nullptr;
  KafkaEventCB dr_cb_;
};

}  // namespace orvel

#endif  // ORVEL_PLUGIN_BREVIL_KAFKA_EVENT_H_
