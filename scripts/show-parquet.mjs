// Shows a Parquet file as an independent reader (DuckDB) sees it: rows, row
// groups, codec, schema and the first rows.
//   node scripts/show-parquet.mjs FILE
import { DuckDBInstance } from '@duckdb/node-api';

const file = process.argv[2];
const literal = `'${file.replaceAll("'", "''")}'`;
const connection = await (await DuckDBInstance.create(':memory:')).connect();
const query = async (sql) => (await connection.runAndReadAll(sql)).getRowObjectsJson();

const [{ rows }] = await query(`SELECT count(*) AS rows FROM read_parquet(${literal})`);
const groups = await query(
  `SELECT row_group_id, any_value(row_group_num_rows) AS num_rows,
          string_agg(DISTINCT compression, ',') AS codec
     FROM parquet_metadata(${literal}) GROUP BY row_group_id ORDER BY row_group_id`);
console.log(`rows:       ${rows}`);
const sizes = groups.map((g) => Number(g.num_rows));
console.log(
  `row groups: ${groups.length} (${Math.min(...sizes)} to ${Math.max(...sizes)} rows each)`);
console.log(`codec:      ${[...new Set(groups.map((g) => g.codec))].join(', ')}`);
console.log('schema:');
console.table(
  await query(`SELECT name, type, repetition_type, converted_type
                 FROM parquet_schema(${literal}) WHERE num_children IS NULL`));
console.log('first rows:');
console.table(await query(`SELECT * FROM read_parquet(${literal}) LIMIT 5`));
