/*
 * Manages the one event loop of an I/O object. Create makes the base and a stop event, start runs
 * the loop on its own thread, stop activates the stop event from any thread, wait joins the
 * thread, and destroy frees all the object holds.
 */
#include "easy/easy_io.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/thread.h>

#include <csignal>
#include <mutex>

easy_io_t easy_io_var;

namespace {

// Must run before event_base_new so that the base gets the locks that cross-thread event_active
// needs.
void EnableLoopThreads() {
  // Stop requests come from other threads than the loop's.
  static std::once_flag once;
  std::call_once(once, [] { evthread_use_pthreads(); });
}

void OnStop(evutil_socket_t, short, void *arg) {
  event_base_loopbreak(static_cast<easy_io_t *>(arg)->base);
}

void *RunLoop(void *arg) {
  // EVLOOP_NO_EXIT_ON_EMPTY keeps the loop running with no connections until OnStop breaks it.
  event_base_loop(static_cast<easy_io_t *>(arg)->base, EVLOOP_NO_EXIT_ON_EMPTY);
  return nullptr;
}

}  // namespace

easy_io_t *easy_eio_create(easy_io_t *eio, int io_thread_count) {
  // Done before any check, so even a refused call changes the process's SIGPIPE handling.
  signal(SIGPIPE, SIG_IGN);
  if (io_thread_count != 1 || eio->base != nullptr) return nullptr;
  EnableLoopThreads();
  eio->base = event_base_new();
  if (eio->base == nullptr) return nullptr;
  // No fd and no flags: this event fires only through event_active.
  eio->stop_event = event_new(eio->base, -1, 0, OnStop, eio);
  if (eio->stop_event == nullptr) {
    // Undone so that a later create can try again.
    event_base_free(eio->base);
    eio->base = nullptr;
    return nullptr;
  }
  eio->started = false;
  return eio;
}

int easy_eio_start(easy_io_t *eio) {
  if (eio->base == nullptr || eio->started) return EASY_ERROR;
  if (pthread_create(&eio->thread, nullptr, RunLoop, eio) != 0) return EASY_ERROR;
  eio->started = true;
  return EASY_OK;
}

void easy_eio_stop(easy_io_t *eio) {
  // An active event, unlike a loop break, also stops a loop that has not
  // started yet.
  if (eio->stop_event != nullptr) event_active(eio->stop_event, EV_TIMEOUT, 0);
}

int easy_eio_wait(easy_io_t *eio) {
  if (eio->started) {
    pthread_join(eio->thread, nullptr);
    eio->started = false;
  }
  return EASY_OK;
}

void easy_eio_destroy(easy_io_t *eio) {
  if (eio->base == nullptr) return;
  easy_eio_stop(eio);
  easy_eio_wait(eio);
  // Freed directly after the loop has ended, so neither process nor on_disconnect runs for these.
  for (auto &c : eio->connections) {
    if (c->inflight != nullptr) easy_session_destroy(c->inflight);
    if (c->bev != nullptr) bufferevent_free(c->bev);
    if (c->timer != nullptr) event_free(c->timer);
  }
  eio->connections.clear();
  event_free(eio->stop_event);
  eio->stop_event = nullptr;
  event_base_free(eio->base);
  eio->base = nullptr;
}
