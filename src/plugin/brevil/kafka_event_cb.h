#ifndef ORVEL_PLUGIN_BREVIL_KAFKA_EVENT_CB_H_
#define ORVEL_PLUGIN_BREVIL_KAFKA_EVENT_CB_H_

#include <librdkafka/rdkafkacpp.h>

namespace orvel {

// Delivery-report callback of one sink's producer. librdkafka calls dr_cb
// inside the producer's poll and flush, on the thread that called them, so
// is_ok_ needs no synchronisation.
//
// The class is a member of the sink, which is compiled with the pre-2011
// string layout, but dr_cb is defined in a unit of the default layout: it is
// the only code here that reads the report's std::string fields.
class KafkaEventCB : public RdKafka::DeliveryReportCb {
 public:
  void dr_cb(RdKafka::Message &message) override;
  ~KafkaEventCB() override = default;

  // True while every report served since the current execute began succeeded.
  bool is_ok_ = true;
};

}  // namespace orvel

#endif  // ORVEL_PLUGIN_BREVIL_KAFKA_EVENT_CB_H_
