SELECT EXTRACT(year FROM TIMESTAMP '2001-02-03') AS y, EXTRACT(hour FROM INTERVAL '4 hours 3 minutes') AS h, EXTRACT(month FROM TIMESTAMP WITH TIME ZONE '2001-02-16 20:38:40+00') AS m;
SELECT TIMESTAMP '2001-02-03 04:05' AT TIME ZONE 'UTC' AS tz, TIMESTAMP WITH TIME ZONE '2001-02-03 04:05+00' AT TIME ZONE 'UTC' AS plain, TIME WITH TIME ZONE '10:00+00' AT TIME ZONE 'UTC' AS t;
SELECT (DATE '2001-01-01', DATE '2001-02-01') OVERLAPS (DATE '2001-01-15', DATE '2001-03-01') AS yes, (TIME '01:00', TIME '02:00') OVERLAPS (TIME '03:00', TIME '04:00') AS no;
SELECT overlay('abcdef' placing 'XY' from 3 for 2) AS t, overlay(B'1111' placing B'00' from 2) AS b, overlay('\x0102'::bytea placing '\xff'::bytea from 1 for 1) AS by;
SELECT TRIM('  hi  ') AS both, TRIM(BOTH 'x' FROM 'xxhixx') AS x, TRIM(LEADING 'x' FROM 'xxhi') AS lead, TRIM(TRAILING FROM 'hi  ') || '|' AS trail, btrim('\x000100'::bytea, '\x00'::bytea) AS by;
SELECT substring(B'11001' from 2 for 3) AS b, substring(B'11001' from 3) AS b_from, substring('hello' FROM 2 FOR 3) AS t, substring('hello' FOR 2) AS t_for, substring('\x010203'::bytea from 2 for 1) AS by;
SELECT position(B'11' in B'0011') AS b, position('l' IN 'hello') AS t, position('\x02'::bytea in '\x010203'::bytea) AS by;
SELECT date_trunc('month', TIMESTAMP '2001-02-03 04:05') AS ts, date_trunc('hour', TIMESTAMP WITH TIME ZONE '2001-02-16 20:38:40+00') AS tstz, date_trunc('hour', INTERVAL '2 days 03:40') AS iv;
SELECT date_part('day', TIMESTAMP '2001-02-16 20:38:40') AS d, date_part('minute', INTERVAL '4 hours 3 minutes') AS m, date_part('hour', TIME '20:38') AS h;
SELECT age(TIMESTAMP '2001-04-10', TIMESTAMP '1957-06-13') AS a, justify_hours(INTERVAL '27 hours') AS jh, justify_days(INTERVAL '35 days') AS jd, justify_interval(INTERVAL '1 mon -1 hour') AS ji;
SELECT generate_series(TIMESTAMP '2001-01-01', TIMESTAMP '2001-01-03', INTERVAL '1 day') AS day;
SELECT round(2.5) AS r, trunc(2.7) AS t, round(2.567, 2) AS r2, round(2.5::float8) AS rf;
SELECT replace('abcabc', 'b', 'X') AS r, split_part('a,b,c', ',', 2) AS s, left('abc', 2) AS l, right('abc', 2) AS rt, reverse('abc') AS rev;
SELECT concat('a', 1, NULL, 'b') AS c, concat_ws('-', 'a', NULL, 'b') AS cw, lpad('ab', 4) || '|' AS lp, rpad('ab', 4) || '|' AS rp, lpad('ab', 4, 'x') AS lpx;
SELECT string_to_array('a,b,c', ',') AS a, string_to_array('a,*,c', ',', '*') AS n, array_to_string(ARRAY[1, 2, 3], '-') AS s, array_to_string(ARRAY[1, NULL, 3], ',', '?') AS q;
SELECT encode('abc'::bytea, 'hex') AS e, decode('616263', 'hex') AS d, md5('abc'::bytea) AS m;
SELECT get_bit('\x01'::bytea, 0) AS gb, set_bit('\x00'::bytea, 0, 1) AS sb, get_byte('\x0102'::bytea, 1) AS gy, set_byte('\x0102'::bytea, 0, 255) AS sy, get_bit(B'1010', 0) AS bgb, set_bit(B'1010', 1, 1) AS bsb;
SELECT netmask('192.168.1.5/24'::inet) AS nm, hostmask('192.168.1.5/24'::inet) AS hm, network('192.168.1.5/24'::inet) AS nw, host('192.168.1.5/24'::inet) AS h, broadcast('192.168.1.5/24'::inet) AS bc;
SELECT abbrev('10.1.0.0/16'::cidr) AS ac, abbrev('10.1.0.5/32'::inet) AS ai, masklen('10.1.0.0/16'::cidr) AS ml, set_masklen('10.1.2.3/8'::inet, 16) AS sm, family('::1'::inet) AS f;
SELECT has_table_privilege('vq_class', 'SELECT') AS t, has_schema_privilege('vq_catalog', 'USAGE') AS s, has_database_privilege('template1', 'CONNECT') AS d, acldefault('r', 10) AS a;
SELECT set_config('search_path', 'vq_catalog', false) AS set, current_setting('search_path') AS shown;
SELECT version() LIKE 'Vortaq 9.3.12, compiled by %, 64-bit' AS version_text;
SELECT xpath('/a/text()', '<a>hi</a>'::xml) AS x, xpath_exists('/a', '<a>hi</a>'::xml) AS e;
SELECT vq_start_backup('label');
SELECT json_populate_record(NULL::vq_namespace, '{"nspname":"x"}') AS r, date(TIMESTAMP '2001-02-03 04:05') AS d, text('<a/>'::xml) AS x, int4(B'101') AS i, cidr('10.1.2.3/8'::inet) AS c;
SELECT vq_identify_object(1259, 1259, 0) AS whole, (vq_identify_object(1259, 1259, 0)).identity AS identity;
SELECT aclexplode('{vqsuper=r*w/vqsuper}'::aclitem[]) AS item;
SELECT json_each('{"a":1,"b":[2]}') AS pair, json_each_text('{"c":"x"}') AS text_pair;
SELECT vq_options_to_table('{a=1,b}'::text[]) AS opt;
SELECT vq_get_multixact_members('0');
SELECT ARRAY[1] || 2 AS appended, array_append(NULL::int[], 1) AS from_null, array_fill(7, ARRAY[2, 2]) AS filled;
-- CREATE FUNCTION: each case is one statement, run by vq_test_try, which
-- answers ok or the error's SQLSTATE and message.
SET search_path = public;
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE TEMP TABLE fn_cases (n int, note text, stmt text);
INSERT INTO fn_cases VALUES
 (1, 'input and output share a name', 'CREATE FUNCTION p1(a int, OUT a int) AS ''SELECT $1'' LANGUAGE sql'),
 (2, 'two inputs share a name', 'CREATE FUNCTION p2(a int, b int, a int) RETURNS int AS ''SELECT 1'' LANGUAGE sql'),
 (3, 'a default before one without', 'CREATE FUNCTION p3(a int DEFAULT 1, b int) RETURNS int AS ''SELECT 1'' LANGUAGE sql'),
 (4, 'a default on an output', 'CREATE FUNCTION p4(OUT a int DEFAULT 1) AS ''SELECT 1'' LANGUAGE sql'),
 (5, 'defaults at the end', 'CREATE FUNCTION p5(a int, b int DEFAULT 2, c int DEFAULT 3) RETURNS int AS ''SELECT $1 + $2 + $3'' LANGUAGE sql'),
 (6, 'VARIADIC int', 'CREATE FUNCTION p6(VARIADIC int) RETURNS int AS ''SELECT 1'' LANGUAGE sql'),
 (7, 'VARIADIC int[]', 'CREATE FUNCTION p7(VARIADIC a int[]) RETURNS int AS ''SELECT $1[1]'' LANGUAGE sql'),
 (8, 'VARIADIC "any"', 'CREATE FUNCTION p8(VARIADIC "any") RETURNS cstring AS ''vq_test_plugin'', ''vq_test_pair_out'' LANGUAGE c'),
 (9, 'an input after VARIADIC', 'CREATE FUNCTION p9(VARIADIC int[], int) RETURNS int AS ''SELECT 1'' LANGUAGE sql'),
 (10, 'an output after VARIADIC', 'CREATE FUNCTION p10(VARIADIC a int[], OUT b int) AS ''SELECT 1'' LANGUAGE sql'),
 (11, 'a set argument', 'CREATE FUNCTION p11(SETOF int) RETURNS int AS ''SELECT 1'' LANGUAGE sql'),
 (12, 'an unknown argument type', 'CREATE FUNCTION p12(nosuchtype) RETURNS int AS ''SELECT 1'' LANGUAGE sql'),
 (13, 'a column in a default', 'CREATE FUNCTION p13(a int DEFAULT nosuch) RETURNS int AS ''SELECT 1'' LANGUAGE sql'),
 (20, 'two OUT parameters, no RETURNS', 'CREATE FUNCTION r1(OUT a int, OUT b int) AS ''SELECT 1, 2'' LANGUAGE sql'),
 (21, 'two OUT parameters, RETURNS integer', 'CREATE FUNCTION r2(OUT a int, OUT b text) RETURNS integer AS ''SELECT 1'' LANGUAGE sql'),
 (22, 'one OUT parameter, RETURNS its type', 'CREATE FUNCTION r3(OUT a int) RETURNS int AS ''SELECT 1'' LANGUAGE sql'),
 (23, 'no RETURNS and no OUT', 'CREATE FUNCTION r4() AS ''SELECT 1'' LANGUAGE sql'),
 (24, 'undefined result, language c', 'CREATE FUNCTION r5() RETURNS undefined_c AS ''vq_test_plugin'', ''vq_test_pair_out'' LANGUAGE c'),
 (25, 'undefined result, language sql', 'CREATE FUNCTION r6() RETURNS undefined_sql AS ''SELECT 1'' LANGUAGE sql'),
 (26, 'undefined result with a modifier', 'CREATE FUNCTION r7() RETURNS undefined_m(3) AS ''vq_test_plugin'', ''vq_test_pair_out'' LANGUAGE c'),
 (27, 'a shell argument, language sql', 'CREATE FUNCTION r8(undefined_c) RETURNS int AS ''SELECT 1'' LANGUAGE sql'),
 (28, 'a shell result, language sql', 'CREATE FUNCTION r9() RETURNS undefined_c AS ''SELECT 1'' LANGUAGE sql'),
 (30, 'COST 0', 'CREATE FUNCTION a1() RETURNS int AS ''SELECT 1'' LANGUAGE sql COST 0'),
 (31, 'ROWS -1', 'CREATE FUNCTION a2() RETURNS SETOF int AS ''SELECT 1'' LANGUAGE sql ROWS -1'),
 (32, 'ROWS on a non-set function', 'CREATE FUNCTION a3() RETURNS int AS ''SELECT 1'' LANGUAGE sql ROWS 10'),
 (33, 'volatility twice', 'CREATE FUNCTION a4() RETURNS int AS ''SELECT 1'' LANGUAGE sql IMMUTABLE VOLATILE'),
 (34, 'no language', 'CREATE FUNCTION a5() RETURNS int AS ''SELECT 1'''),
 (35, 'an unknown language', 'CREATE FUNCTION a6() RETURNS int AS ''SELECT 1'' LANGUAGE nosuch'),
 (36, 'two AS items for sql', 'CREATE FUNCTION a7() RETURNS int AS ''SELECT 1'', ''x'' LANGUAGE sql'),
 (37, 'an unknown old-style attribute', 'CREATE FUNCTION a8() RETURNS int AS ''SELECT 1'' LANGUAGE sql WITH (isStrict, flavour)'),
 (40, 'AS lib alone links the own name', 'CREATE FUNCTION vq_test_pair_in(cstring) RETURNS pair AS ''vq_test_plugin'' LANGUAGE c'),
 (41, 'AS lib, - links the own name', 'CREATE FUNCTION vq_test_pair_out(pair) RETURNS cstring AS ''vq_test_plugin'', ''-'' LANGUAGE c'),
 (42, 'internal with an empty body', 'CREATE FUNCTION int4abs(int) RETURNS int AS '''' LANGUAGE internal'),
 (43, 'a set function, default estimates', 'CREATE FUNCTION s1() RETURNS SETOF int AS ''SELECT 1'' LANGUAGE sql');
SELECT n, note, try(stmt) AS outcome FROM fn_cases ORDER BY n;
-- What the accepted ones stored (cost and rows defaults, links, modes).
SELECT proname, prorettype::regtype AS result, proretset AS set, procost, prorows, proisstrict AS strict,
       pronargs, pronargdefaults AS ndefaults, proargmodes, proargnames, prosrc, probin
  FROM vq_proc WHERE pronamespace = (SELECT oid FROM vq_namespace WHERE nspname = 'public') AND proname <> 'try' ORDER BY proname;
SELECT typname, typisdefined FROM vq_type WHERE typname LIKE 'undefined%' ORDER BY typname;
SELECT p5(1), p5(1, 10), p7(4, 5), r1();
-- An SQL function created, called and replaced in place.
CREATE FUNCTION twice(x int) RETURNS int AS 'SELECT $1 * 2' LANGUAGE sql;
CREATE TEMP TABLE twice_oid AS SELECT oid FROM vq_proc WHERE proname = 'twice';
SELECT twice(21);
CREATE FUNCTION twice(x int) RETURNS int AS 'SELECT $1 * 3' LANGUAGE sql;
CREATE OR REPLACE FUNCTION twice(x int) RETURNS int AS 'SELECT $1 + $1 + 1' LANGUAGE sql;
SELECT twice(21), (SELECT oid FROM vq_proc WHERE proname = 'twice') = (SELECT oid FROM twice_oid) AS same_oid;
-- ALTER FUNCTION: settings kept in order, FROM CURRENT, RESET, RESET ALL.
SET work_mem = '3MB';
ALTER FUNCTION twice(int) SET work_mem FROM CURRENT SET search_path = public, vq_catalog;
SELECT proconfig FROM vq_proc WHERE proname = 'twice';
ALTER FUNCTION twice(int) SET work_mem = '5MB';
SELECT proconfig FROM vq_proc WHERE proname = 'twice';
ALTER FUNCTION twice(int) RESET work_mem;
SELECT proconfig FROM vq_proc WHERE proname = 'twice';
ALTER FUNCTION twice(int) RESET ALL;
SELECT proconfig IS NULL AS cleared FROM vq_proc WHERE proname = 'twice';
ALTER FUNCTION twice(int) IMMUTABLE STRICT COST 7;
SELECT provolatile, proisstrict, procost FROM vq_proc WHERE proname = 'twice';
SELECT try('ALTER FUNCTION twice(int) COST 0') AS cost0, try('ALTER FUNCTION twice(int) ROWS 3') AS rows_no_set,
       try('ALTER FUNCTION s1() ROWS 3') AS rows_set, try('ALTER FUNCTION twice(int) STABLE VOLATILE') AS twice,
       try('ALTER FUNCTION max(int) STRICT') AS aggregate, try('ALTER FUNCTION nosuch(int) STRICT') AS missing;
SELECT prorows FROM vq_proc WHERE proname = 's1';
-- Leakproof needs a superuser, in CREATE and ALTER alike; so does ALTER by a non-owner fail.
CREATE ROLE fn_user;
GRANT CREATE ON SCHEMA public TO fn_user;
SET ROLE fn_user;
SELECT try('CREATE FUNCTION lp() RETURNS int AS ''SELECT 1'' LANGUAGE sql LEAKPROOF') AS create_leakproof,
       try('CREATE FUNCTION mine() RETURNS int AS ''SELECT 1'' LANGUAGE sql') AS create_plain,
       try('ALTER FUNCTION mine() LEAKPROOF') AS alter_leakproof,
       try('ALTER FUNCTION twice(int) VOLATILE') AS not_owner,
       try('CREATE FUNCTION cfn() RETURNS int AS ''vq_test_plugin'', ''vq_test_pair_out'' LANGUAGE c') AS untrusted;
RESET ROLE;
-- DO: the default language is plvqsql, whose parser refuses the code 'x'.
SELECT try('DO ''x''') AS default_language, try('DO LANGUAGE sql ''SELECT 1''') AS no_inline,
       try('DO LANGUAGE sql') AS no_code, try('DO LANGUAGE sql LANGUAGE sql ''x''') AS twice,
       try('DO LANGUAGE nosuch ''x''') AS missing;
