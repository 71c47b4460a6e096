/*
 * Exported factory pair: create allocates a Kafka sink, destroy deletes it.
 */
#include "plugin/brevil/plugin_entry.h"

#include "plugin/brevil/kafka_event.h"

namespace orvel {

CDispatchEvent *create() { return new KafkaEvent(); }

void destroy(CDispatchEvent *p) { delete p; }

}  // namespace orvel
