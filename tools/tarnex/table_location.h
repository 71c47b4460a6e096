#ifndef TARNEX_TABLE_LOCATION_H_
#define TARNEX_TABLE_LOCATION_H_

// Finds, in a compute node's catalogue, the shard that holds the table
// g_schema.g_table (descending to the first leaf partition of a partitioned
// table) and that shard's master storage node. Every failure prints its
// message on standard error.

#include <cstdint>
#include <string>

#include "discovery.h"

// The shard id that stands for "any shard": the first row of pg_shard.
constexpr int32_t kAnyShardId = 2147483647;

// Follows the first partition (by name) of the partitioned relation `oid`,
// by oid, level by level, down to the first partition with a shard of its
// own, and stores that shard in `shard_id`. True on failure, `shard_id` then
// unchanged.
bool GetPartitonTableId(CPGConnPtr pg_conn, int32_t oid, int32_t &shard_id);

// The location stage: a connection to the master storage node of
// g_schema.g_table with the given MySQL account, or empty after the message.
CMysqlConnPtr ConnectStorageMaster(CPGConnPtr pg_conn, const std::string &meta_user,
                                   const std::string &meta_passwd);

#endif  // TARNEX_TABLE_LOCATION_H_
