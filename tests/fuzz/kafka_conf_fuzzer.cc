// Feeds arbitrary bytes to KafkaConf::parse, twice on one object so that the
// accumulation across texts is exercised too, and looks up a topic for a
// channel name taken from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kafka_conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  orvel::KafkaConf conf;
  bool failed = conf.parse(text);
  if (failed && conf.getErr()[0] == '\0') std::abort();  // a failure must say why
  std::string before = conf.get_brokers();
  if (conf.parse(text) != failed) std::abort();
  if (conf.get_brokers() != before) std::abort();

  std::string topic;
  std::string channel = text.substr(0, 64);
  if (conf.is_assign_topic() && conf.get_assign_topic(channel, topic) && conf.getErr()[0] == '\0') {
    std::abort();
  }
  return 0;
}
