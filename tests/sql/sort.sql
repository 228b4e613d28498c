--
-- ORDER BY through the Sort node: several keys and directions, nulls
-- first or last, collations; DISTINCT by sorting; a LIMIT that bounds the
-- sort; sorts spilled under the smallest work_mem, one stopped by the
-- temporary file limit (its tape file goes with the statement); a unique
-- index build over duplicates under the smallest maintenance_work_mem.
--
SELECT x FROM generate_series(1, 10) x ORDER BY x % 3, x DESC;
CREATE TABLE n (x int);
COPY n FROM STDIN;
2
\N
1
\.
SELECT x FROM n ORDER BY x;
SELECT x FROM n ORDER BY x DESC;
SELECT x FROM n ORDER BY x NULLS FIRST;
SELECT x FROM n ORDER BY x DESC NULLS LAST;
CREATE TABLE s (s text);
COPY s FROM STDIN;
b
B
a
A
\.
SELECT s FROM s ORDER BY s COLLATE "C";
SELECT s FROM s ORDER BY s COLLATE "C" DESC;
-- 200 rows of 800 bytes: in memory at the default work_mem, in runs on tapes at 64 kB
CREATE TABLE wide (x int, pad text);
COPY wide FROM PROGRAM 'awk ''BEGIN { for (i = 1; i <= 200; i++) printf "%d\t%0800d\n", (i * 37) % 200, 0 }''';
SELECT x FROM wide ORDER BY x % 50, pad, x DESC;
SET work_mem = 64;
SELECT x FROM wide ORDER BY x % 50, pad, x DESC;
-- (it spills: no temporary file is allowed here)
SET temp_file_limit = 0;
SELECT x FROM wide ORDER BY x % 50, pad, x DESC;
RESET temp_file_limit;
-- DISTINCT by sorting: a Unique over the Sort
SET enable_hashagg = off;
SELECT DISTINCT x % 3 FROM generate_series(1, 10) x;
RESET enable_hashagg;
-- a bound from LIMIT keeps only the first rows; OFFSET past most of a spilled sort
SELECT x FROM generate_series(1, 50000) x ORDER BY x % 1000, x LIMIT 3;
SELECT x FROM generate_series(1, 100000) x ORDER BY x % 7, x OFFSET 99995;
RESET work_mem;
SELECT x FROM generate_series(1, 100000) x ORDER BY x % 7, x OFFSET 99995;
SET work_mem = 64;
-- a spill beyond the temporary file limit
CREATE TABLE big (x int, pad text);
COPY big FROM PROGRAM 'awk ''BEGIN { for (i = 1; i <= 100000; i++) printf "%d\t%040d\n", 100000 - i, i }''';
CREATE TABLE files (n int);
SET temp_file_limit = 1024;
SELECT x FROM big ORDER BY pad, x;
RESET temp_file_limit;
COPY files FROM PROGRAM 'ls base/vqsql_tmp | wc -l';
SELECT n FROM files;
RESET work_mem;
-- the unique check of an index build meets the two equal keys while sorting
CREATE TABLE u (a int);
COPY u FROM STDIN;
1
2
1
\.
SET maintenance_work_mem = 1024;
CREATE UNIQUE INDEX u_a ON u (a);
