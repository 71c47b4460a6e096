#ifndef ORVEL_EASY_EASY_IO_H_
#define ORVEL_EASY_EASY_IO_H_

// A small event-driven client I/O layer over libevent: an I/O object runs
// one event loop on one I/O thread; connections on it carry requests whose
// bytes a handler table encodes and decodes.

#include "easy/easy_inet.h"
#include "easy/easy_io_struct.h"

// The process's shared I/O object. One user at a time: create, start, wait,
// destroy, then it can be created again.
extern easy_io_t easy_io_var;

// Prepares `eio` with its event loop. Only one I/O thread is supported.
// Returns `eio`, or NULL when the count is not 1, `eio` is already created or
// the loop cannot be made. Sets the process, for good, to ignore SIGPIPE, so
// a peer that closes early cannot end the process through a write.
easy_io_t *easy_eio_create(easy_io_t *eio, int io_thread_count);

// Starts the I/O thread; EASY_OK or EASY_ERROR.
int easy_eio_start(easy_io_t *eio);

// Makes the I/O thread leave its loop; callable from any thread, also before
// easy_eio_start, any number of times.
void easy_eio_stop(easy_io_t *eio);

// Returns once the I/O thread has ended (at once when it never started).
int easy_eio_wait(easy_io_t *eio);

// Stops and joins the I/O thread if still running, then releases every
// connection, request and event the object holds, without callbacks.
void easy_eio_destroy(easy_io_t *eio);

// Queues a connect to `addr`; the I/O thread makes it once it runs.
// `conn_timeout` in ms, 0 for EASY_DEFAULT_TIMEOUT_MS. No flags are defined:
// pass 0. Refused at once (EASY_ERROR) for an address without a port, for
// unknown flags and for an I/O object that was not created. `handler` must
// outlive the I/O object's use of the connection.
int easy_connection_connect(easy_io_t *eio, easy_addr_t addr, easy_io_handler_pt *handler,
                            int conn_timeout, void *args, int flags);

// Encodes and sends the request of `s` on `c`, an established connection
// without a request in flight, and starts its time-out. The layer owns `s`
// from here on: it hands it to `process`, or releases it at once when it
// refuses it (EASY_ERROR).
int easy_connection_send_session(easy_connection_t *c, easy_session_t *s);

// A request with `size` zeroed bytes of room at s->data; NULL when out of memory.
easy_session_t *easy_session_create(int64_t size);

// Releases the session, its pool and its time-out.
void easy_session_destroy(easy_session_t *s);

#endif  // ORVEL_EASY_EASY_IO_H_
