#!/usr/bin/env node
// Writes the same 1,000,000-row, 8-column table with our Parquet layer
// (parquet_write_table, one WriteBatch call per value) and with DuckDB's
// COPY TO parquet on one thread, per codec, and prints the time and size ratios.
//   node bench/parquet/compare_duckdb.mjs BUILD_DIR [codec ...]
// Codecs: uncompressed snappy gzip brotli zstd lz4 (default: all six; DuckDB has no
// Hadoop-framed LZ4). Each side is run three times and its best time is kept.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { DuckDBInstance } from '@duckdb/node-api';

const [buildDir, ...wanted] = process.argv.slice(2);
if (!buildDir) {
  console.error('usage: compare_duckdb.mjs BUILD_DIR [codec ...]');
  process.exit(2);
}
const codecs = wanted.length ? wanted : ['uncompressed', 'snappy', 'gzip', 'brotli', 'zstd', 'lz4'];
const duckdbCodec = { uncompressed: 'uncompressed', snappy: 'snappy', gzip: 'gzip', brotli: 'brotli',
  zstd: 'zstd', lz4: 'lz4_raw' };
const rows = 1000000;
const runs = 3;
const writer = join(buildDir, 'bench', 'parquet', 'parquet_write_table');
const dir = mkdtempSync(join(tmpdir(), 'parquet-compare-'));

const instance = await DuckDBInstance.create(':memory:');
const conn = await instance.connect();
await conn.run('SET threads = 1');
await conn.run('SET preserve_insertion_order = true');
// The same rules as bench_table.h.
await conn.run(`CREATE TABLE bench AS SELECT
    (i % 1000)::INTEGER AS small_int,
    (i * 7919)::BIGINT AS big_int,
    ((i % 10000) * 0.25)::DOUBLE AS price,
    ((i % 100) * 0.5)::FLOAT AS ratio,
    (i % 3 = 0) AS flag,
    'name-' || (i % 5000) AS name,
    'row-' || i AS key,
    (i // 100)::INTEGER AS day
  FROM range(${rows}) t(i)`);

const best = (f) => Math.min(...Array.from({ length: runs }, f));
console.log('codec         ours_s  duckdb_s  time_ratio  ours_bytes  duckdb_bytes  size_ratio');
try {
  for (const codec of codecs) {
    const ours = join(dir, `ours-${codec}.parquet`);
    const theirs = join(dir, `duckdb-${codec}.parquet`);
    const oursTime = best(() => Number(execFileSync(writer, [ours, codec, String(rows)]).toString()));
    let duckTime = Infinity;
    for (let r = 0; r < runs; ++r) {
      const start = process.hrtime.bigint();
      await conn.run(`COPY bench TO '${theirs}' (FORMAT parquet, COMPRESSION ${duckdbCodec[codec]})`);
      duckTime = Math.min(duckTime, Number(process.hrtime.bigint() - start) / 1e9);
    }
    const oursBytes = statSync(ours).size;
    const theirsBytes = statSync(theirs).size;
    console.log(`${codec.padEnd(12)} ${oursTime.toFixed(3).padStart(7)} ${duckTime.toFixed(3).padStart(9)}` +
      ` ${(oursTime / duckTime).toFixed(2).padStart(11)} ${String(oursBytes).padStart(11)}` +
      ` ${String(theirsBytes).padStart(13)} ${(oursBytes / theirsBytes).toFixed(3).padStart(11)}`);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
