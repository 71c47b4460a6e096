#ifndef ORVEL_PLUGIN_BREVIL_PLUGIN_ENTRY_H_
#define ORVEL_PLUGIN_BREVIL_PLUGIN_ENTRY_H_

#include "dispatch_event.h"

// The only symbols the plug-in exports; the host looks them up by these plain
// names.
namespace orvel {
extern "C" {

// A new Kafka sink with default configuration; free it only with destroy.
// Allocation failure propagates as std::bad_alloc.
__attribute__((visibility("default"))) CDispatchEvent *create();

// Deletes a sink made by create; null is ignored.
__attribute__((visibility("default"))) void destroy(CDispatchEvent *p);

}  // extern "C"
}  // namespace orvel

#endif  // ORVEL_PLUGIN_BREVIL_PLUGIN_ENTRY_H_
