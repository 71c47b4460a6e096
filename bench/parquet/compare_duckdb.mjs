#!/usr/bin/env node
// Writes the same 1,000,000-row, 8-column table with our Parquet layer
// (parquet_write_table, one WriteBatch call per value) and with DuckDB's
// COPY TO parquet on one thread, per codec, and prints the time and size ratios:
// elapsed time, and CPU time, which a machine busy with other work disturbs less.
// Both sides get their rows ready before the clock starts. Ours times opening the
// file, the WriteBatch calls with the column look-ups of its loop, and closing the
// file; DuckDB's time is its whole COPY statement as the client sees it (planning,
// scanning its in-memory table, encoding, writing), its CPU time that of this process.
//   node bench/parquet/compare_duckdb.mjs BUILD_DIR [--runs N] [codec ...]
// Codecs: uncompressed snappy gzip brotli zstd lz4 (default: all six; DuckDB has no
// Hadoop-framed LZ4). The two sides take turns, run by run, so that a busy machine
// slows both alike; each run gives one time ratio, and the table shows their median
// and range.
//
// Levels: both sides write zstd at level 1 (Arrow's default, which ours keeps).
// DuckDB takes a level for zstd only: its gzip and brotli run at its own fixed
// settings while ours uses Arrow's (zlib's default level; brotli quality 8), so
// those two rows compare different levels. Snappy and LZ4 have no level.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { DuckDBInstance } from '@duckdb/node-api';

const args = process.argv.slice(2);
let runs = 5;
const runsAt = args.indexOf('--runs');
if (runsAt >= 0) {
  runs = Number(args[runsAt + 1]);
  args.splice(runsAt, 2);
}
const [buildDir, ...wanted] = args;
if (!buildDir || !(runs >= 1)) {
  console.error('usage: compare_duckdb.mjs BUILD_DIR [--runs N] [codec ...]');
  process.exit(2);
}
const codecs = wanted.length ? wanted : ['uncompressed', 'snappy', 'gzip', 'brotli', 'zstd', 'lz4'];
const duckdbOptions = {
  uncompressed: 'COMPRESSION uncompressed',
  snappy: 'COMPRESSION snappy',
  gzip: 'COMPRESSION gzip',
  brotli: 'COMPRESSION brotli',
  zstd: 'COMPRESSION zstd, COMPRESSION_LEVEL 1',
  lz4: 'COMPRESSION lz4_raw',
};
const sameLevel = { uncompressed: 'n/a', snappy: 'n/a', gzip: 'no', brotli: 'no', zstd: 'yes', lz4: 'n/a' };
const rows = 1000000;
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

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f = (x, width, digits = 3) => x.toFixed(digits).padStart(width);

console.log(`${runs} runs per side, taking turns; times are medians, the ratio's range is over the runs`);
console.log('codec         same_level time  ours_s  duckdb_s  time_ratio  (min-max)   ours_bytes  duckdb_bytes  size_ratio');
try {
  for (const codec of codecs) {
    const oursFile = join(dir, `ours-${codec}.parquet`);
    const theirsFile = join(dir, `duckdb-${codec}.parquet`);
    const ours = { wall: [], cpu: [] };
    const duck = { wall: [], cpu: [] };
    for (let r = 0; r < runs; ++r) {
      const [wall, cpu] = execFileSync(writer, [oursFile, codec, String(rows)]).toString()
        .trim().split(' ').map(Number);
      ours.wall.push(wall);
      ours.cpu.push(cpu);
      const cpuStart = process.cpuUsage();
      const start = process.hrtime.bigint();
      await conn.run(`COPY bench TO '${theirsFile}' (FORMAT parquet, ${duckdbOptions[codec]})`);
      duck.wall.push(Number(process.hrtime.bigint() - start) / 1e9);
      const used = process.cpuUsage(cpuStart);
      duck.cpu.push((used.user + used.system) / 1e6);
    }
    const sizeRatio = statSync(oursFile).size / statSync(theirsFile).size;
    for (const kind of ['wall', 'cpu']) {
      const ratios = ours[kind].map((t, r) => t / duck[kind][r]);
      console.log(`${codec.padEnd(12)}  ${sameLevel[codec].padEnd(10)} ${kind.padEnd(4)}` +
        ` ${f(median(ours[kind]), 7)} ${f(median(duck[kind]), 9)} ${f(median(ratios), 11, 2)}` +
        `  (${f(Math.min(...ratios), 4, 2)}-${Math.max(...ratios).toFixed(2)})` +
        ` ${String(statSync(oursFile).size).padStart(11)} ${String(statSync(theirsFile).size).padStart(13)}` +
        ` ${f(sizeRatio, 11)}`);
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
