// Reads a Parquet file that tarnex wrote and prints, as one JSON document,
// what the export tests compare with the source table:
//   {"rows": N, "row_groups": [rows per group...], "codecs": [...],
//    "columns": [{"name", "type", "repetition"}...], "data": [[row]...]}
// Values come from hyparquet (physical values: DATE as days, TIMESTAMP as
// microseconds, INT64 as exact integers); row groups and codecs come from
// DuckDB, whose row count must agree. NaN and infinities are printed bare.
import { asyncBufferFromFile, parquetMetadataAsync, parquetRead } from 'hyparquet';
import { compressors } from 'hyparquet-compressors';
import { DuckDBInstance } from '@duckdb/node-api';

const path = process.argv[2];
const file = await asyncBufferFromFile(path);
const metadata = await parquetMetadataAsync(file);
const data = await new Promise((resolve, reject) => {
  parquetRead({
    file,
    metadata,
    compressors,
    rowFormat: 'array',
    parsers: {
      dateFromDays: (days) => days,
      timestampFromMicroseconds: (micros) => micros,
      timestampFromMilliseconds: (millis) => millis,
    },
    onComplete: resolve,
  }).catch(reject);
});

const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const quoted = `'${path.replaceAll("'", "''")}'`;
const groups = (
  await connection.runAndReadAll(
    `select row_group_id, any_value(row_group_num_rows), string_agg(distinct compression, ',')
     from parquet_metadata(${quoted}) group by row_group_id order by row_group_id`,
  )
).getRows();
const duckCount = (
  await connection.runAndReadAll(`select count(*) from read_parquet(${quoted})`)
).getRows()[0][0];
if (Number(duckCount) !== data.length) {
  throw new Error(`readers disagree: duckdb ${duckCount} rows, hyparquet ${data.length}`);
}

const decoder = new TextDecoder();
function encode(value) {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'bigint') return value.toString();
  if (typeof value === 'number') {
    if (Number.isNaN(value)) return 'NaN';
    if (!Number.isFinite(value)) return value > 0 ? 'Infinity' : '-Infinity';
    return JSON.stringify(value);
  }
  if (value instanceof Uint8Array) return JSON.stringify(decoder.decode(value));
  return JSON.stringify(value);
}

const columns = metadata.schema.slice(1).map((element) => ({
  name: element.name,
  type: element.type,
  repetition: element.repetition_type,
}));
const codecs = [...new Set(groups.flatMap((g) => String(g[2]).split(',')))];
const out = [
  `{"rows": ${data.length},`,
  ` "row_groups": [${groups.map((g) => Number(g[1])).join(', ')}],`,
  ` "codecs": ${JSON.stringify(codecs)},`,
  ` "columns": ${JSON.stringify(columns)},`,
  ` "data": [`,
  data.map((row) => `  [${row.map(encode).join(', ')}]`).join(',\n'),
  ']}',
];
process.stdout.write(out.join('\n') + '\n');
