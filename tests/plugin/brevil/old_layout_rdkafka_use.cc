// Must NOT compile: old-layout code of the plug-in that names RdKafka after
// including the sink. The test brevil_rdkafka_poison_guard expects the
// compiler to refuse it for the poisoned name.
#include "plugin/brevil/kafka_event.h"

int ProducerCount() { return RdKafka::ERR_NO_ERROR; }
