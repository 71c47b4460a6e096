#ifndef ORVEL_PLUGIN_BREVIL_KAFKA_CONF_H_
#define ORVEL_PLUGIN_BREVIL_KAFKA_CONF_H_

#include <cstdint>
#include <map>
#include <string>

#include "cdc_error.h"

namespace orvel {

// Configuration of one Kafka sink, read from the JSON text the host hands to
// init. Compiled into the plug-in in its own string layout, so it keeps to
// plain standard types.
class KafkaConf : public ErrorBase {
 public:
  KafkaConf();

  // Reads `param` into the fields; false on success, true with the error text
  // set. Keys absent from the text keep their earlier values. A failed call
  // changes nothing, except that an assign_topics element lacking a member
  // keeps what was read before it.
  bool parse(const std::string &param);

  const std::string &get_brokers() const { return brokers_; }
  bool is_assign_topic() const { return is_assign_topic_; }

  // Topic configured for the key of `channel_name` (its part after the last
  // "-"); false when found, true with the error text set and `topic` left.
  bool get_assign_topic(const std::string &channel_name, std::string &topic);

  std::string log_path_;
  int32_t log_size_;

 private:
  friend struct KafkaConfPeer;  // lets tests read the fields nothing else reads

  // Outcome of reading a parsed document into a staged copy.
  enum class Outcome { kOk, kRejected, kKeepPartial };
  Outcome read(const std::string &param);

  std::string brokers_;
  uint32_t msg_max_bytes_;
  uint32_t socket_timeout_;
  uint64_t send_buffer_bytes_;
  int32_t socket_max_fails_;
  bool is_assign_topic_;
  std::map<std::string, std::string> assign_topics_;
  bool is_Orvel_;
};

}  // namespace orvel

#endif  // ORVEL_PLUGIN_BREVIL_KAFKA_CONF_H_
