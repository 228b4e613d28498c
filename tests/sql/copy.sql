--
-- COPY of tables: text, CSV and binary data inline in the script, through
-- server files and programs, the error-context line, and rollback.
--
SET DateStyle = ISO;
SET IntervalStyle = vortaq;
CREATE TABLE alltypes (i2 int2, i4 int4, i8 int8, f4 float4, f8 float8, n numeric, b bool,
  t text, vc varchar(10), c char(3), d date, tm time, ts timestamp, iv interval,
  by bytea, o oid, rc regclass, nm name, ch "char", pt point, tv tsvector);
COPY alltypes FROM STDIN;
1	2	3	1.5	2.25	12345.678901	t	tab\there	short	ab	2024-02-29	12:34:56	2024-02-29 12:34:56.5	1 day 02:03:04	\\x00ff	4242	vq_class	aname	x	(1,2)	'a' 'b':2
-32768	-2147483648	-9223372036854775808	-0	-1e+300	-0.5	f	back\\slash	\N	a	0001-01-01	00:00:00	1999-12-31 23:59:59	-1 mons	\\x	0	vq_type	\N	\N	(-1.5,0)	\N
\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N	\N
\.
SELECT i4, t, vc, d, rc FROM alltypes;
COPY alltypes TO STDOUT;
-- out through a program into a file of the data directory, and back
COPY alltypes TO PROGRAM 'cat > copy_roundtrip.txt';
CREATE TABLE alltypes2 (LIKE alltypes);
COPY alltypes2 FROM 'copy_roundtrip.txt';
COPY alltypes2 TO STDOUT;
COPY alltypes TO PROGRAM 'cat > copy_roundtrip.csv' (FORMAT csv, HEADER true);
CREATE TABLE alltypes3 (LIKE alltypes);
COPY alltypes3 FROM 'copy_roundtrip.csv' (FORMAT csv, HEADER true);
COPY alltypes3 TO STDOUT;
-- regclass has no binary form
COPY alltypes (i2, i4, i8, f4, f8, n, b, t, vc, c, d, tm, ts, iv, by, o, nm, ch, pt, tv)
  TO PROGRAM 'cat > copy_roundtrip.bin' (FORMAT binary);
CREATE TABLE alltypes4 (LIKE alltypes);
COPY alltypes4 (i2, i4, i8, f4, f8, n, b, t, vc, c, d, tm, ts, iv, by, o, nm, ch, pt, tv)
  FROM 'copy_roundtrip.bin' (FORMAT binary);
COPY alltypes4 TO STDOUT;
-- CSV output quoting and a column list
COPY alltypes (i4, t, vc) TO STDOUT (FORMAT csv, FORCE_QUOTE (vc));
-- a null for a NOT NULL column stores nothing
CREATE TABLE nn (a int4 NOT NULL, b text);
COPY nn FROM STDIN;
1	x
\N	y
\.
COPY nn TO STDOUT;
-- a line end of another style
COPY nn FROM STDIN;
1	a
2	b
\.
COPY nn TO STDOUT;
-- conversion errors name the line and column
COPY nn FROM STDIN;
1	a
zz	b
\.
COPY nn FROM STDIN;
1
\.
COPY nn FROM STDIN;
1	a	extra
\.
-- COPY then ROLLBACK leaves nothing
BEGIN;
COPY nn FROM STDIN (FORMAT csv);
5,five
6,six
\.
COPY nn TO STDOUT;
ROLLBACK;
COPY nn TO STDOUT;
-- options and endpoints that are refused
COPY nn TO 'C:/x';
COPY nn TO '\x';
COPY nn TO 'relative.txt';
COPY nn FROM STDIN (FORMAT csv, FORMAT text);
COPY nn FROM STDIN (DELIMITER 'a');
COPY nn TO STDOUT (FORMAT csv, FORCE_NOT_NULL (a));
COPY nn (a, a) FROM STDIN;
COPY nn (zz) FROM STDIN;
COPY nn FROM PROGRAM 'exit 3';
COPY vq_class TO 'copy_x';
-- a duplicate key stops the load at its line and stores nothing; an
-- exclusion constraint likewise; nulls never conflict
CREATE TABLE u (id int4 PRIMARY KEY);
COPY u FROM STDIN;
1
2
1
\.
COPY u TO STDOUT;
CREATE TABLE x (c int4, EXCLUDE (c WITH =));
COPY x FROM STDIN;
1
1
\.
COPY x FROM STDIN;
\N
\N
2
\.
COPY x TO STDOUT;
-- COPY of a query: rows of any query, in each format; the query sees the
-- earlier commands of its transaction
COPY (SELECT i4, t FROM alltypes WHERE i4 IS NOT NULL) TO STDOUT;
COPY (SELECT * FROM (VALUES (1, 'a,b'), (2, NULL)) v(one, two)) TO STDOUT (FORMAT csv, HEADER true);
COPY (SELECT i8 FROM alltypes WHERE i8 IS NOT NULL) TO PROGRAM 'cat > copy_query.bin' (FORMAT binary);
CREATE TABLE fromquery (g int8);
COPY fromquery FROM 'copy_query.bin' (FORMAT binary);
COPY fromquery TO STDOUT;
BEGIN;
COPY nn FROM STDIN;
7	seven
\.
COPY (SELECT b FROM nn WHERE a = 7) TO STDOUT;
ROLLBACK;
COPY (SELECT b FROM nn WHERE a = 7) TO STDOUT;
COPY (SELECT 1) TO STDOUT WITH OIDS;
COPY (SELECT 1 INTO selinto) TO STDOUT;
COPY (SELECT 1/0) TO STDOUT;
COPY (SELECT 'after an error') TO STDOUT;
COPY (SELECT nosuch FROM nn) TO STDOUT;
