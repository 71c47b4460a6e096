/*
 * Drives client connections on the I/O thread. easy_connection_connect queues a connection, and
 * its timer starts the connect. Once libevent reports it connected, the connection takes one
 * request at a time from easy_connection_send_session. Bytes read go to the handler's decode until
 * it reports a complete reply or an error. FinishRequest then hands the request to process, and
 * CloseConnection frees the bufferevent and hands any request in flight to process without a
 * reply. Once status is kClosed, every later close returns at once.
 */
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include <memory>

#include "easy/easy_io.h"

namespace {

// Stored in easy_connection_t::status as a plain int; kClosed is never left, which lets
// CloseConnection return at once when re-entered.
enum ConnectionStatus { kQueued, kConnecting, kEstablished, kClosed };

// A zero or negative time-out means EASY_DEFAULT_TIMEOUT_MS, and fractions of a millisecond are
// kept to the microsecond: 2500.5 ms gives 2500500 us, so tv_sec 2 and tv_usec 500500.
timeval MillisToTimeval(double ms) {
  if (ms <= 0) ms = EASY_DEFAULT_TIMEOUT_MS;
  auto usec = static_cast<long long>(ms * 1000);
  timeval tv;
  tv.tv_sec = static_cast<time_t>(usec / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(usec % 1000000);
  return tv;
}

// Handler callbacks run under libevent's C frames on the I/O thread, which
// no exception may cross: one that throws has failed.
template <typename... Params, typename... Args>
int CallHandler(int (*callback)(Params...), Args... args) noexcept {
  // Any exception, whatever its type, becomes EASY_ERROR, so callers treat it as a failed handler.
  try {
    return callback(args...);
  } catch (...) {
    return EASY_ERROR;
  }
}

// Declared ahead because FinishRequest and CloseConnection call each other.
void CloseConnection(easy_connection_t *c);

// Hands the request in flight to `process`, which owns it from then on.
void FinishRequest(easy_connection_t *c, bool with_reply) {
  // Cleared before process runs, so process may send the next request on this connection and the
  // CloseConnection below cannot finish the same request twice.
  easy_session_t *s = c->inflight;
  c->inflight = nullptr;
  // The time-out is freed here, whatever ended the request, so it cannot fire for a session that
  // process now owns.
  if (s->timer != nullptr) {
    event_free(s->timer);
    s->timer = nullptr;
  }
  // Without a reply, process sees ipacket NULL even when decode had begun building one; that
  // partial reply stays in the session's pool.
  if (!with_reply) s->r.ipacket = nullptr;
  int rc = CallHandler(c->handler->process, &s->r);
  // A lost or timed-out request ends its connection, as does a process result other than EASY_OK.
  // Called from CloseConnection, the inner close returns at once because status is already
  // kClosed.
  if (!with_reply || rc != EASY_OK) CloseConnection(c);
}

// Loses the request in flight, if any, then tells the owner.
void CloseConnection(easy_connection_t *c) {
  // Marked closed first, so the nested FinishRequest and any callback that calls back in return
  // here at once.
  if (c->status == kClosed) return;
  c->status = kClosed;
  event_del(c->timer);
  // Freeing the bufferevent also closes its socket (BEV_OPT_CLOSE_ON_FREE); bev is nulled, and
  // OnRead checks it before draining.
  if (c->bev != nullptr) {
    bufferevent_free(c->bev);
    c->bev = nullptr;
  }
  if (c->inflight != nullptr) FinishRequest(c, false);
  // Optional, runs last after process had the request, and its result is ignored.
  if (c->handler->on_disconnect != nullptr) CallHandler(c->handler->on_disconnect, c);
}

void Decode(easy_connection_t *c, const char *data, size_t len) {
  // EASY_AGAIN leaves the request in flight, waiting for more bytes.
  int rc = CallHandler(c->handler->decode, &c->inflight->r, data, len);
  if (rc == EASY_OK) {
    FinishRequest(c, true);
  } else if (rc == EASY_ERROR) {
    CloseConnection(c);
  }
}

void OnRead(bufferevent *bev, void *arg) {
  auto *c = static_cast<easy_connection_t *>(arg);
  evbuffer *in = bufferevent_get_input(bev);
  // Stops as soon as a callback closed the connection. A complete reply leaves the connection
  // established with no request, so the remaining bytes are drained unread.
  while (evbuffer_get_length(in) > 0 && c->status == kEstablished) {
    // Only the first contiguous chunk each round, so the pullup below needs no copy; input held as
    // chunks of 100 and 50 bytes is decoded in two calls.
    size_t len = evbuffer_get_contiguous_space(in);
    // Bytes with no request to answer are dropped: one request at a time.
    if (c->inflight != nullptr) {
      Decode(c, reinterpret_cast<const char *>(evbuffer_pullup(in, len)), len);
    }
    // A close inside Decode frees the bufferevent together with its input buffer, so that buffer
    // must not be drained then.
    if (c->bev != nullptr) evbuffer_drain(in, len);
  }
}

void OnEvent(bufferevent *, short what, void *arg) {
  auto *c = static_cast<easy_connection_t *>(arg);
  // Connected: the connect's time-out is cancelled, and reading is enabled only now.
  if (what & BEV_EVENT_CONNECTED) {
    c->status = kEstablished;
    event_del(c->timer);
    bufferevent_enable(c->bev, EV_READ);
    if (c->handler->new_packet != nullptr && CallHandler(c->handler->new_packet, c) != EASY_OK) {
      CloseConnection(c);
    }
    return;
  }
  // A reply may end where the peer closes.
  if ((what & BEV_EVENT_EOF) && c->inflight != nullptr) Decode(c, nullptr, 0);
  // Any other event ends the connection; if Decode already closed it, this returns at once.
  CloseConnection(c);
}

void StartConnect(easy_connection_t *c) {
  sockaddr_storage address;
  socklen_t address_len = easy_inet_addr_to_sockaddr(&c->addr, &address);
  c->bev = bufferevent_socket_new(c->eio->base, -1, BEV_OPT_CLOSE_ON_FREE);
  if (c->bev == nullptr) {
    CloseConnection(c);
    return;
  }
  bufferevent_setcb(c->bev, OnRead, nullptr, OnEvent, c);
  // Set before the timer is re-armed, so its next firing counts as the connect's limit and not as
  // a start.
  c->status = kConnecting;
  if (bufferevent_socket_connect(c->bev, reinterpret_cast<sockaddr *>(&address), address_len) !=
      0) {
    CloseConnection(c);
    return;
  }
  timeval limit = MillisToTimeval(c->conn_timeout_ms);
  event_add(c->timer, &limit);
}

// The connection timer: first the queued start, then the connect's limit.
void OnConnectionTimer(evutil_socket_t, short, void *arg) {
  auto *c = static_cast<easy_connection_t *>(arg);
  if (c->status == kQueued) {
    StartConnect(c);
  } else if (c->status == kConnecting) {
    CloseConnection(c);
  }
}

void OnRequestTimeout(evutil_socket_t, short, void *arg) {
  auto *s = static_cast<easy_session_t *>(arg);
  FinishRequest(s->c, false);
}

}  // namespace

// Only checks and queues; the connect itself runs on the I/O thread when the zero-delay timer
// fires, and the connection stays in eio->connections until easy_eio_destroy.
int easy_connection_connect(easy_io_t *eio, easy_addr_t addr, easy_io_handler_pt *handler,
                            int conn_timeout, void *args, int flags) {
  if (eio->base == nullptr || addr.port == 0 || flags != 0) return EASY_ERROR;
  auto c = std::make_unique<easy_connection_t>();
  c->eio = eio;
  c->handler = handler;
  c->addr = addr;
  c->args = args;
  c->status = kQueued;
  c->conn_timeout_ms = conn_timeout;
  c->timer = evtimer_new(eio->base, OnConnectionTimer, c.get());
  if (c->timer == nullptr) return EASY_ERROR;
  timeval now{0, 0};
  event_add(c->timer, &now);
  eio->connections.push_back(std::move(c));
  return EASY_OK;
}

int easy_connection_send_session(easy_connection_t *c, easy_session_t *s) {
  // A refused session is destroyed here and the connection is left as it was; the caller must not
  // use `s` after EASY_ERROR.
  if (c->status != kEstablished || c->inflight != nullptr) {
    easy_session_destroy(s);
    return EASY_ERROR;
  }
  s->c = c;
  // Encoded apart first so that a failed encode leaves nothing half sent.
  evbuffer *wire = evbuffer_new();
  // Created before the encode, so each failure below goes through easy_session_destroy, which also
  // frees a timer that was made.
  s->timer = evtimer_new(c->eio->base, OnRequestTimeout, s);
  if (wire == nullptr || s->timer == nullptr ||
      CallHandler(c->handler->encode, &s->r, wire) != EASY_OK ||
      bufferevent_write_buffer(c->bev, wire) != 0) {
    if (wire != nullptr) evbuffer_free(wire);
    easy_session_destroy(s);
    return EASY_ERROR;
  }
  evbuffer_free(wire);
  // Set only after the bytes were queued, so OnRead never decodes for a request that failed to
  // send.
  c->inflight = s;
  timeval limit = MillisToTimeval(s->timeout);
  event_add(s->timer, &limit);
  return EASY_OK;
}
