// Prints the row count and the number of distinct values of the column "id"
// of a Parquet file, as DuckDB reads it: "ROWS DISTINCT_IDS".
//   node bench/tarnex/count_ids.mjs FILE
import { DuckDBInstance } from '@duckdb/node-api';

const file = process.argv[2];
const literal = `'${file.replaceAll("'", "''")}'`;
const connection = await (await DuckDBInstance.create(':memory:')).connect();
const reader = await connection.runAndReadAll(
  `SELECT count(*), count(DISTINCT id) FROM read_parquet(${literal})`);
const [rows, ids] = reader.getRows()[0];
console.log(`${rows} ${ids}`);
