#ifndef ORVEL_TESTS_SQL_PARSER_SQL_COMMON_C_DUMP_READER_H_
#define ORVEL_TESTS_SQL_PARSER_SQL_COMMON_C_DUMP_READER_H_

/* A replication client written in C against the published binary-log
 * interface alone, as outside users write one: built as C, it shows that the
 * interface's names, types and linkage are what such a client expects. */

#include "sql_parser/sql-common/client.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*c_dump_event_fn)(void *arg, const unsigned char *packet, uint64_t size);

/* Opens the dump described by `rpl`, hands every event packet to `on_event`
 * until the end of the stream or a failure, and closes the dump. Returns 0
 * when the stream ended, else the failing call's result. */
int c_read_dump(MYSQL *mysql, MYSQL_RPL *rpl, c_dump_event_fn on_event, void *arg);

#ifdef __cplusplus
}
#endif

#endif /* ORVEL_TESTS_SQL_PARSER_SQL_COMMON_C_DUMP_READER_H_ */
