#ifndef ORVEL_DISPATCH_EVENT_H_
#define ORVEL_DISPATCH_EVENT_H_

// The interface between the change-data-capture server and its event sinks.
// Strings and the event list cross this boundary by value layout, so host and
// sink must agree on the standard library's representation of them: both use
// the pre-2011 reference-counted string (and the matching list).
#if !defined(_GLIBCXX_USE_CXX11_ABI) || _GLIBCXX_USE_CXX11_ABI
#error "dispatch_event.h needs _GLIBCXX_USE_CXX11_ABI=0: the host passes the pre-2011 std::string"
#endif

#include <cstdint>
#include <list>
#include <string>

#include "cdc_error.h"

namespace orvel {

// One change event. Both buffers belong to the host; a sink reads them only
// while execute() runs. The event bytes may hold any value, zero included:
// only event_len_ bounds them.
struct event_msg {
  const char *event_;
  uint64_t event_len_;
  const char *gtid_;
  uint64_t gtid_len_;
};

// One batch, in publishing order; built, owned and freed by the host.
typedef std::list<event_msg> Event_list;

// An event sink. Operations returning bool answer false on success and true
// on failure, with the reason in getErr(). The host calls one sink's
// operations one at a time: init, any number of execute, then close.
// The slot order of the virtual operations is part of the contract.
class CDispatchEvent : public ErrorBase {
 public:
  explicit CDispatchEvent() {}

  virtual bool init(const std::string &channel_name, const std::string &udf_name,
                    const std::string &param) = 0;
  virtual bool execute(const std::string &channel_name, const std::string &udf_name,
                       const Event_list &ev_list) = 0;
  virtual void close(const std::string &channel_name, const std::string &udf_name) = 0;
  virtual bool can_skip_gtid(const std::string &gtid) = 0;
  virtual void add_skip_gtid(const std::string &gtid) = 0;

  // Declared by the host for sinks that report a version; sinks need not
  // define it.
  std::string get_verion();
};

}  // namespace orvel

#endif  // ORVEL_DISPATCH_EVENT_H_
