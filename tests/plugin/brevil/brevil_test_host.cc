// A stand-in for the change-data-capture server: it loads librdkafka with
// global symbol visibility, then the plug-in, and drives sinks through
// create/destroy and the CDispatchEvent interface as a script says.
//
// Usage: brevil_test_host PLUGIN < SCRIPT
// Script lines hold tab-separated fields; sinks are named by the script:
//   create NAME | destroy NAME | destroy_null
//   init NAME CHANNEL UDF PARAM
//   execute NAME FIRST COUNT SIZE   (events FIRST..FIRST+COUNT-1 of test_events.h)
//   close NAME | can_skip_gtid NAME GTID | add_skip_gtid NAME GTID | error NAME
// Each line answers one output line: command, result (0, 1 or -), elapsed
// microseconds, then the sink's error text with \, newline and tab escaped.
// Built with the pre-2011 string layout, like the server it stands in for.

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "dispatch_event.h"
#include "plugin/brevil/test_events.h"

namespace {

using CreateFn = orvel::CDispatchEvent *(*)();
using DestroyFn = void (*)(orvel::CDispatchEvent *);

struct Plugin {
  CreateFn create = nullptr;
  DestroyFn destroy = nullptr;
};

bool LoadPlugin(const char *path, Plugin *plugin) {
  // The plug-in records no dependency on librdkafka and expects its C
  // functions in the global scope, as the server provides them.
  void *handle = nullptr;
  if (dlopen("librdkafka.so.1", RTLD_NOW | RTLD_GLOBAL) == nullptr ||
      (handle = dlopen(path, RTLD_NOW | RTLD_LOCAL)) == nullptr) {
    std::cerr << "load failed: " << dlerror() << "\n";
    return false;
  }
  plugin->create = reinterpret_cast<CreateFn>(dlsym(handle, "create"));
  plugin->destroy = reinterpret_cast<DestroyFn>(dlsym(handle, "destroy"));
  if (plugin->create == nullptr || plugin->destroy == nullptr) {
    std::cerr << "entry points missing\n";
    return false;
  }
  return true;
}

// Keeps empty fields, also a trailing one (an empty parameter or GTID).
std::vector<std::string> SplitFields(const std::string &line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string Escape(const char *text) {
  std::string out;
  for (const char *p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

// Drives the sinks; each operation's result as text ("0", "1" or "-").
class Host {
 public:
  explicit Host(Plugin plugin) : plugin_(plugin) {}

  ~Host() {
    for (auto &entry : sinks_) plugin_.destroy(entry.second);
  }

  // Runs one script line; false when the line is not understood.
  bool Run(const std::vector<std::string> &fields, std::string *result) {
    start_ = std::chrono::steady_clock::now();
    stop_ = {};
    bool understood = Dispatch(fields, result);
    if (stop_ == std::chrono::steady_clock::time_point{}) stop_ = std::chrono::steady_clock::now();
    return understood;
  }

  const char *LastError() const { return last_sink_ ? last_sink_->getErr() : ""; }

  // Time taken by the last operation; for execute only the sink's call,
  // without building and freeing the batch.
  long Micros() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(stop_ - start_).count();
  }

 private:
  bool Dispatch(const std::vector<std::string> &f, std::string *result) {
    const std::string &cmd = f[0];
    if (cmd == "destroy_null") {
      plugin_.destroy(nullptr);
      last_sink_ = nullptr;
      *result = "-";
      return true;
    }
    if (f.size() < 2) return false;
    if (cmd == "create") {
      last_sink_ = sinks_[f[1]] = plugin_.create();
      *result = "-";
      return true;
    }
    auto it = sinks_.find(f[1]);
    if (it == sinks_.end()) return false;
    orvel::CDispatchEvent *sink = it->second;
    if (cmd == "destroy") {
      plugin_.destroy(sink);
      sinks_.erase(it);
      *result = "-";
    } else if (cmd == "init" && f.size() == 5) {
      *result = Bool(sink->init(f[2], f[3], f[4]));
    } else if (cmd == "execute" && f.size() == 5) {
      *result = Bool(Execute(sink, std::stoul(f[2]), std::stoul(f[3]), std::stoul(f[4])));
      last_sink_ = sink;
      return true;
    } else if (cmd == "close") {
      sink->close(kChannel, kUdf);
      *result = "-";
    } else if (cmd == "can_skip_gtid" && f.size() == 3) {
      *result = Bool(sink->can_skip_gtid(f[2]));
    } else if (cmd == "add_skip_gtid" && f.size() == 3) {
      sink->add_skip_gtid(f[2]);
      *result = "-";
    } else if (cmd == "error") {
      *result = "-";
    } else {
      return false;
    }
    last_sink_ = cmd == "destroy" ? nullptr : sink;
    return true;
  }

  static std::string Bool(bool value) { return value ? "1" : "0"; }

  // The list and every buffer live only for this call, as the server's do.
  bool Execute(orvel::CDispatchEvent *sink, size_t first, size_t count, size_t size) {
    std::vector<std::string> events;
    events.reserve(count);
    orvel::Event_list list;
    const std::string gtid = "host-gtid";
    for (size_t i = 0; i < count; ++i) {
      events.push_back(brevil_test::MakeEvent(first + i, size));
      list.push_back({events.back().data(), events.back().size(), gtid.data(), gtid.size()});
    }
    start_ = std::chrono::steady_clock::now();
    bool failed = sink->execute(kChannel, kUdf, list);
    stop_ = std::chrono::steady_clock::now();
    return failed;
  }

  // execute and close ignore the names; the host passes its usual ones.
  static constexpr const char *kChannel = "host-channel";
  static constexpr const char *kUdf = "host-udf";

  Plugin plugin_;
  std::map<std::string, orvel::CDispatchEvent *> sinks_;
  orvel::CDispatchEvent *last_sink_ = nullptr;
  std::chrono::steady_clock::time_point start_, stop_;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: brevil_test_host PLUGIN < SCRIPT\n";
    return 2;
  }
  Plugin plugin;
  if (!LoadPlugin(argv[1], &plugin)) return 2;
  Host host(plugin);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields = SplitFields(line);
    std::string result;
    if (!host.Run(fields, &result)) {
      std::cerr << "bad script line: " << line << "\n";
      return 2;
    }
    std::cout << fields[0] << '\t' << result << '\t' << host.Micros() << '\t'
              << Escape(host.LastError()) << std::endl;
  }
  return 0;
}
