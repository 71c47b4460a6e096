#include <event2/event.h>

#include <cstdlib>
#include <new>

#include "easy/easy_io.h"

easy_session_t *easy_session_create(int64_t size) {
  if (size < 0) return nullptr;
  // The room follows the session in the same block; sizeof keeps it aligned
  // for pointers.
  void *block = std::calloc(1, sizeof(easy_session_t) + static_cast<size_t>(size));
  if (block == nullptr) return nullptr;
  auto *s = static_cast<easy_session_t *>(block);
  s->pool = new (std::nothrow) easy_pool_t;
  if (s->pool == nullptr) {
    std::free(block);
    return nullptr;
  }
  s->data = s + 1;
  s->r.ms = s;
  return s;
}

void easy_session_destroy(easy_session_t *s) {
  if (s == nullptr) return;
  if (s->timer != nullptr) event_free(s->timer);
  delete s->pool;
  std::free(s);
}
