#ifndef ORVEL_PLUGIN_BREVIL_RDKAFKA_BRIDGE_H_
#define ORVEL_PLUGIN_BREVIL_RDKAFKA_BRIDGE_H_

// The sink is compiled with the pre-2011 std::string layout (the host's), while
// librdkafka++'s class interface takes the default layout's std::string. These
// functions are the only way from the sink to that interface: they are
// defined in a unit of the default layout and take nothing but pointers,
// lengths and plain values, so no std::string crosses between the layouts.

#include <cstddef>
#include <cstdint>

#include "plugin/brevil/kafka_event_cb.h"

namespace orvel {

using KafkaProducer = RdKafka::Producer;

namespace rdkafka_bridge {

constexpr int32_t kNoError = 0;
constexpr int32_t kQueueFull = -184;

// Which step of CreateProducer failed.
enum class ProducerStep { kBootstrapServers, kDrCb, kCreate };

// A producer with "bootstrap.servers" set to the brokers and dr_cb registered,
// every other property left at librdkafka's default. On failure returns null,
// names the failed step and leaves librdkafka's text in errstr (cut to fit,
// always terminated).
KafkaProducer *CreateProducer(const char *brokers, size_t brokers_len, KafkaEventCB *dr_cb,
                              ProducerStep *failed_step, char *errstr, size_t errstr_size);

// Copies the payload into the producer's queue for the topic, partition
// chosen by the producer, no key; returns librdkafka's error code.
int32_t Produce(KafkaProducer *producer, const char *topic, size_t topic_len, const char *payload,
                size_t payload_len);

void Poll(KafkaProducer *producer, int timeout_ms);
void Flush(KafkaProducer *producer, int timeout_ms);
int OutqLen(KafkaProducer *producer);
void DestroyProducer(KafkaProducer *producer);

// librdkafka's text of an error code, cut to fit and always terminated.
void ErrorText(int32_t code, char *text, size_t text_size);

}  // namespace rdkafka_bridge
}  // namespace orvel

#if defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI
// Calling RdKafka from old-layout code links and then corrupts memory at run
// time; past this point the name is a compile error in such units.
#pragma GCC poison RdKafka
#endif

#endif  // ORVEL_PLUGIN_BREVIL_RDKAFKA_BRIDGE_H_
