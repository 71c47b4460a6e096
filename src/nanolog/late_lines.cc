#include "late_lines.h"

#include <mutex>
#include <type_traits>

namespace nanolog {

namespace {

// Neither may have a destructor of its own: late lines come from code that
// runs after our static objects are gone.
std::mutex g_late_mutex;
LogFile *g_late_file = nullptr;  // guarded by g_late_mutex
static_assert(std::is_trivially_destructible<std::mutex>::value, "the mutex outlives the exit");

// Closes the kept file when the library ends: at dlclose, right after its
// static objects are destroyed, since its code cannot be called any more; at
// the process's exit with the loaded objects' finalisers, which run after the
// program's static destructors and the atexit handlers. A finaliser with a
// priority runs after the library's static destructors, which keep the file.
// Lines logged after this, by threads that still run, are dropped, so that no
// write is cut short, leaving a torn line, when the process ends.
__attribute__((destructor(101))) void CloseLateFile() {
  std::lock_guard<std::mutex> guard(g_late_mutex);
  delete g_late_file;
  g_late_file = nullptr;
}

}  // namespace

void KeepForLateLines(std::unique_ptr<LogFile> file) {
  std::lock_guard<std::mutex> guard(g_late_mutex);
  g_late_file = file.release();
}

void WriteLateLine(const NanoLogLine &line) {
  std::lock_guard<std::mutex> guard(g_late_mutex);
  if (g_late_file == nullptr) return;
  g_late_file->append(line);
  g_late_file->flush();
}

}  // namespace nanolog
