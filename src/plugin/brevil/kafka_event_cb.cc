// Built with the default std::string layout: the report's texts are
// librdkafka++ strings and reach the log only as plain character pointers.
#include "plugin/brevil/kafka_event_cb.h"

#include "nanolog/NanoLog.hpp"

namespace orvel {

void KafkaEventCB::dr_cb(RdKafka::Message &message) {
  if (message.err() != RdKafka::ERR_NO_ERROR) {
    is_ok_ = false;
    LOG_CRIT << "% Message delivery failed: " << message.errstr().c_str();
    return;
  }
  LOG_INFO << "% Message delivered to topic " << message.topic_name().c_str() << " ["
           << message.partition() << "] at offset " << message.offset();
}

}  // namespace orvel
