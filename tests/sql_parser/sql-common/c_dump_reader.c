/*
 * Passes each fetched packet to the callback until a fetch fails or returns size zero, then closes
 * the dump.
 */
#include "c_dump_reader.h"

int c_read_dump(MYSQL *mysql, MYSQL_RPL *rpl, c_dump_event_fn on_event, void *arg) {
  int rc = mysql_binlog_open(mysql, rpl);
  while (rc == 0) {
    rc = mysql_binlog_fetch(mysql, rpl);
    if (rc != 0 || rpl->size == 0) break;
    on_event(arg, rpl->buffer, rpl->size);
  }
  mysql_binlog_close(mysql, rpl);
  return rc;
}
