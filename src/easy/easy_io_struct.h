#ifndef ORVEL_EASY_EASY_IO_STRUCT_H_
#define ORVEL_EASY_EASY_IO_STRUCT_H_

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "easy/easy_inet.h"
#include "easy/easy_pool.h"

struct event;
struct event_base;
struct bufferevent;
struct evbuffer;

// Results of the layer's functions and of the handler callbacks.
enum {
  EASY_OK = 0,
  EASY_ERROR = -1,
  EASY_AGAIN = -11,  // decode: the reply is not complete yet
};

// Connect and request time-out used when the caller passes 0.
constexpr int EASY_DEFAULT_TIMEOUT_MS = 4000;

struct easy_io_t;
struct easy_connection_t;
struct easy_session_t;

// One request as the callbacks see it.
struct easy_request_t {
  easy_session_t *ms;  // the session that carries the request
  void *opacket;       // what encode writes; set by the sender
  void *ipacket;       // what decode builds; NULL in process when no reply came
  void *args;          // the sender's own pointer
};

// A request with its memory. Created by the sender, handed to the layer with
// easy_connection_send_session and handed back, exactly once, to `process`,
// which then owns it and releases it with easy_session_destroy.
struct easy_session_t {
  easy_connection_t *c;  // set when sent
  easy_pool_t *pool;     // freed with the session
  void *data;            // the zeroed room asked for at creation
  double timeout;        // ms from sending until the reply is complete; 0: the default
  easy_request_t r;
  struct event *timer;  // layer's own: the running time-out
};

// What a connection does with its bytes and events. Every callback runs on
// the I/O thread; one that throws counts as having returned EASY_ERROR.
struct easy_io_handler_pt {
  // Appends the wire form of r->opacket; EASY_OK or EASY_ERROR.
  int (*encode)(easy_request_t *r, struct evbuffer *out);
  // Fed the bytes read for the request in flight, in order, and once with
  // `len` 0 when the peer closes. Builds r->ipacket; returns EASY_OK when the
  // reply is complete, EASY_AGAIN for more bytes, EASY_ERROR when the bytes
  // cannot be a reply.
  int (*decode)(easy_request_t *r, const char *data, size_t len);
  // Called exactly once per sent request: with the reply, or with
  // r->ipacket NULL after its time-out or the loss of its connection. Any
  // result but EASY_OK closes the connection.
  int (*process)(easy_request_t *r);
  // The connection is up and can take a request; any result but EASY_OK
  // closes it.
  int (*new_packet)(easy_connection_t *c);
  // The connection went, also when it was never established.
  int (*on_disconnect)(easy_connection_t *c);
  void *user_data2;  // the owner's own pointer
};

// One client connection of an I/O object. Owned by the I/O object until it is
// destroyed; closed connections stay until then so that pointers held by
// callbacks remain valid.
struct easy_connection_t {
  easy_io_t *eio;
  easy_io_handler_pt *handler;
  easy_addr_t addr;
  void *args;

  // Layer's own bookkeeping.
  int status;
  int conn_timeout_ms;
  struct bufferevent *bev;
  struct event *timer;       // starts the connect, then limits it
  easy_session_t *inflight;  // at most one request at a time
};

// The I/O object: one event loop on one I/O thread.
struct easy_io_t {
  struct event_base *base;
  struct event *stop_event;
  pthread_t thread;
  bool started;
  std::vector<std::unique_ptr<easy_connection_t>> connections;
};

#endif  // ORVEL_EASY_EASY_IO_STRUCT_H_
