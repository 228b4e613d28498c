-- The Python language serpent3, installed the way its script does.  try
-- answers ok or "SQLSTATE: message" of the statement it runs.
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE FUNCTION serpent3_call_handler() RETURNS language_handler AS 'serpent3' LANGUAGE c;
CREATE FUNCTION serpent3_inline_handler(internal) RETURNS void AS 'serpent3' LANGUAGE c STRICT;
CREATE FUNCTION serpent3_validator(oid) RETURNS void AS 'serpent3' LANGUAGE c STRICT;
CREATE LANGUAGE serpent3 HANDLER serpent3_call_handler INLINE serpent3_inline_handler VALIDATOR serpent3_validator;
\set VERBOSITY verbose
-- Set-up: Python's own extension modules load; names and line ends.
CREATE FUNCTION js() RETURNS text AS $$
import json
return json.dumps({"a": [1, 2]})
$$ LANGUAGE serpent3;
SELECT js();
CREATE FUNCTION "my-func"() RETURNS text AS $$
import sys
return sys._getframe(0).f_code.co_name
$$ LANGUAGE serpent3;
SELECT "my-func"() = '__serpent_procedure_my_func_' || 'my-func'::regproc::oid AS python_name;
CREATE FUNCTION crlf(x int) RETURNS int AS E'if x > 1:\r\n    return x * 2\r\nreturn x' LANGUAGE serpent3;
CREATE FUNCTION indented() RETURNS int AS E'    a = 1\n    return a + 1' LANGUAGE serpent3;
SELECT crlf(1), crlf(5), indented();
SET check_function_bodies = off;
CREATE FUNCTION late_syntax() RETURNS int AS $$ return ( $$ LANGUAGE serpent3;
RESET check_function_bodies;
SELECT late_syntax();
CREATE FUNCTION bad_syntax() RETURNS int AS $$ return ( $$ LANGUAGE serpent3;
DO $$ x = ( $$ LANGUAGE serpent3;
CREATE FUNCTION pseudo_arg(a anyelement) RETURNS int AS $$ return 1 $$ LANGUAGE serpent3;
CREATE FUNCTION trig_called() RETURNS trigger AS $$ return None $$ LANGUAGE serpent3;
SELECT trig_called();
-- Conversions, server to Python.
CREATE FUNCTION pytype(x anyarray) RETURNS text AS $$ return 1 $$ LANGUAGE serpent3;
CREATE DOMAIN posint AS int CHECK (VALUE > 0);
CREATE FUNCTION show(n numeric, b bigint, s smallint, o oid, d posint, f real, t bool, by bytea, tx text)
RETURNS text AS $$
return ' '.join('%s:%r' % (type(v).__name__, v) for v in (n, b, s, o, d, f, t, by, tx))
$$ LANGUAGE serpent3;
SELECT show(1.5, 9000000000, -3::smallint, 4000000000::oid, 7::posint, 0.25::real, true, '\x4142'::bytea, 'hi'::text);
SELECT show(123456789.123456789012345, 0, 0::smallint, 0::oid, 1::posint, 0::real, false, ''::bytea, '') AS digits_lost;
SELECT show(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
CREATE FUNCTION arr(a int[]) RETURNS text AS $$ return repr(a) $$ LANGUAGE serpent3;
SELECT arr('{}'), arr('{1,NULL,3}'), arr('[0:1]={5,6}');
SELECT arr('{{1,2},{3,4}}');
-- Python to the server.
CREATE FUNCTION to_bool(x text) RETURNS bool AS $$ return {'false': 'false', 'zero': 0, 'empty': '', 'list': []}[x] $$
  LANGUAGE serpent3;
SELECT to_bool('false') AS str_false, to_bool('zero') AS zero, to_bool('empty') AS empty, to_bool('list') AS list;
CREATE FUNCTION to_posint(x int) RETURNS posint AS $$ return x $$ LANGUAGE serpent3;
SELECT to_posint(3);
SELECT to_posint(-3);
CREATE FUNCTION to_posint_none() RETURNS posint AS $$ return None $$ LANGUAGE serpent3;
SELECT to_posint_none() IS NULL AS null_passes;
CREATE FUNCTION to_textarr() RETURNS text[] AS $$ return "abc" $$ LANGUAGE serpent3;
CREATE FUNCTION to_intarr() RETURNS int[] AS $$ return [1, None, 3] $$ LANGUAGE serpent3;
CREATE FUNCTION not_seq() RETURNS int[] AS $$ return 5 $$ LANGUAGE serpent3;
SELECT to_textarr(), to_intarr();
SELECT not_seq();
CREATE FUNCTION nul_text() RETURNS text AS $$ return "ab\x00cd" $$ LANGUAGE serpent3;
SELECT nul_text(), length(nul_text());
CREATE FUNCTION to_bytea() RETURNS bytea AS $$ return b'\x00\x01' $$ LANGUAGE serpent3;
SELECT to_bytea();
CREATE TYPE pair AS (a int, b text);
CREATE FUNCTION comp(kind text) RETURNS pair AS $$
class O:
    a = 4
    b = 'obj'
return {'dict': {'a': 1, 'b': 'x'}, 'seq': (2, 'y'), 'str': '(3,z)', 'obj': O(),
        'short': {'a': 1}, 'long': (1, 2, 3), 'none': None, 'noattr': object()}[kind]
$$ LANGUAGE serpent3;
SELECT k, try('SELECT comp(''' || k || ''')::text') AS outcome, (comp(k)).b AS b
  FROM unnest(ARRAY['dict', 'seq', 'str', 'obj', 'none']) k;
SELECT k, try('SELECT comp(''' || k || ''')') AS outcome FROM unnest(ARRAY['short', 'long', 'noattr']) k;
CREATE FUNCTION comparr() RETURNS pair[] AS $$ return [] $$ LANGUAGE serpent3;
CREATE FUNCTION outrec(OUT x int, OUT y text) AS $$ return (7, 'seven') $$ LANGUAGE serpent3;
SELECT * FROM outrec();
CREATE FUNCTION anyrec() RETURNS record AS $$ return {'p': 1, 'q': 'two'} $$ LANGUAGE serpent3;
SELECT * FROM anyrec() AS r(p int, q text);
SELECT anyrec();
CREATE FUNCTION tab_args(a int, OUT b int, INOUT c int) AS $$
return (a + c, len([k for k in ('a', 'b', 'c') if k in globals()]) * 10 + len(args))
$$ LANGUAGE serpent3;
SELECT * FROM tab_args(1, 2);
-- Row arguments, and their recompilation after ALTER TABLE.
CREATE TABLE emp (name text, salary int);
INSERT INTO emp VALUES ('ann', 10);
CREATE FUNCTION emp_keys(e emp) RETURNS text AS $$ return ','.join(sorted(e.keys())) $$ LANGUAGE serpent3;
SELECT emp_keys(emp) FROM emp;
ALTER TABLE emp ADD COLUMN dept text;
SELECT emp_keys(emp) FROM emp;
-- Set-returning functions.
CREATE FUNCTION srf() RETURNS SETOF int AS $$ return [1, 2, 3] $$ LANGUAGE serpent3;
CREATE FUNCTION srf_text() RETURNS SETOF text AS $$ return "abc" $$ LANGUAGE serpent3;
CREATE FUNCTION srf_none() RETURNS SETOF int AS $$ return None $$ LANGUAGE serpent3;
CREATE FUNCTION srf_gen(n int) RETURNS SETOF int AS $$
for i in range(n):
    if i == 3 and 'fail' in GD:
        raise ValueError('gen failed')
    yield i
$$ LANGUAGE serpent3;
SELECT * FROM srf();
SELECT * FROM srf_text();
SELECT * FROM srf_none();
SELECT * FROM srf_gen(4);
DO $$ GD['fail'] = 1 $$ LANGUAGE serpent3;
SELECT * FROM srf_gen(5);
DO $$ del GD['fail'] $$ LANGUAGE serpent3;
SELECT * FROM srf_gen(4);
-- void results.
CREATE FUNCTION v1() RETURNS void AS $$ return 1 $$ LANGUAGE serpent3;
SELECT v1();
DO $$ return 1 $$ LANGUAGE serpent3;
-- Named arguments are globals during the call only; args stays.
CREATE FUNCTION named(x int) RETURNS text AS $$
GD['named_globals'] = globals()
return '%s %s %s' % (x, 'x' in globals(), args)
$$ LANGUAGE serpent3;
SELECT named(5);
DO $$ g = GD['named_globals']; serp.notice('x' in g, g['args']) $$ LANGUAGE serpent3;
-- Errors and tracebacks.
CREATE FUNCTION tb() RETURNS int AS $$
a = 1
b = 0
return a / b
$$ LANGUAGE serpent3;
SELECT tb();
CREATE FUNCTION tb_nested() RETURNS int AS $$
def inner(x):
    return x[5]
return inner([])
$$ LANGUAGE serpent3;
SELECT tb_nested();
DO $$ raise serp.SPIError('bare') $$ LANGUAGE serpent3;
DO $$
class Mine(serp.SPIError):
    sqlstate = 'P0001'
raise Mine('mine')
$$ LANGUAGE serpent3;
DO $$
try:
    serp.execute("select 1/0")
except serp.spiexceptions.DivisionByZero as e:
    serp.notice(e.sqlstate, type(e.spidata[0]).__name__, e.spidata[1:], str(e))
$$ LANGUAGE serpent3;
DO $$ serp.execute("select * from no_such_table") $$ LANGUAGE serpent3;
-- The message functions.
DO $$
serp.notice('a')
serp.notice('a', 1)
serp.notice()
serp.info(serp.quote_literal("it's"), serp.quote_nullable(None), serp.quote_ident('My Name'), serp.quote_ident('plain'))
try:
    serp.error('caught')
except serp.Error as e:
    serp.notice('caught:', str(e))
$$ LANGUAGE serpent3;
DO $$ serp.error('uncaught') $$ LANGUAGE serpent3;
DO $$
sx = serp.spiexceptions
serp.notice(sx.DivisionByZero.sqlstate, issubclass(sx.UniqueViolation, serp.SPIError),
            sx.ModifyingSqlDataNotPermitted.sqlstate, sx.NullValueNotAllowed.sqlstate,
            len([c for c in dir(sx) if not c.startswith('_')]))
$$ LANGUAGE serpent3;
-- Queries: a failed statement is rolled back alone, the call goes on.
CREATE TABLE log (n int);
DO $$
try:
    serp.execute("select 1/0")
except serp.spiexceptions.DivisionByZero:
    pass
try:
    serp.execute("selec 1")
except serp.spiexceptions.SyntaxError:
    pass
serp.execute("insert into log values (1)")
$$ LANGUAGE serpent3;
SELECT * FROM log;
DO $$
r = serp.execute("select n from generate_series(1, 5) n", 2)
serp.notice(r.nrows(), r.status(), len(r), r[0], r[-1], r[0:1], r.colnames(), r.coltypes(), r.coltypmods())
e = serp.execute("select 1 as one where false")
serp.notice(e.nrows(), list(e), e.colnames())
u = serp.execute("update log set n = n + 1")
serp.notice(u.nrows())
try:
    u.colnames()
except serp.Error as err:
    serp.notice(str(err))
serp.notice(str(r).startswith('<SerpResult status=5 nrows=2'))
$$ LANGUAGE serpent3;
DO $$
p = serp.prepare("select $1::int + $2 as s", ["int4", "int4"])
serp.notice(p.status(), serp.execute(p, [1, 2])[0]['s'], serp.execute(p, (None, 2))[0]['s'])
for bad in ([1], "ab", 7):
    try:
        serp.execute(p, bad)
    except TypeError as e:
        serp.notice(str(e))
one = serp.prepare("select $1::text as t", ["text"])
try:
    serp.execute(one, [])
except TypeError as e:
    serp.notice(str(e))
try:
    serp.prepare("select $1", ["pair"])
except serp.spiexceptions.FeatureNotSupported as e:
    serp.notice(str(e))
try:
    serp.execute(42)
except serp.Error as e:
    serp.notice(str(e))
try:
    serp.prepare("select 1", 5)
except TypeError as e:
    serp.notice(str(e))
try:
    serp.prepare("select $1", [5])
except serp.SPIError as e:
    serp.notice(str(e))
$$ LANGUAGE serpent3;
-- Stable functions run their queries read-only.
CREATE FUNCTION ro_insert() RETURNS int AS $$
serp.execute("insert into log values (99)")
return 1
$$ LANGUAGE serpent3 STABLE;
SELECT ro_insert();
-- Cursors.
DO $$
c = serp.cursor("select n from generate_series(1, 3) n")
serp.notice([r['n'] for r in c], [r for r in c])
c = serp.cursor("select n from generate_series(1, 5) n")
serp.notice([c.fetch(2).nrows() for i in range(3)], c.fetch(2).nrows())
try:
    c.fetch(1).colnames()
except serp.Error as e:
    serp.notice(str(e))
serp.notice(c.close(), c.close())
for op in (lambda: next(c), lambda: c.fetch(1)):
    try:
        op()
    except ValueError as e:
        serp.notice(str(e))
p = serp.prepare("select n from generate_series(1, $1) n", ["int4"])
serp.notice([r['n'] for r in serp.cursor(p, [2])])
p2 = serp.prepare("select $1::int + $2", ["int4", "int4"])
for args in ((p2, [1]), (42,)):
    try:
        serp.cursor(*args)
    except (TypeError, serp.Error) as e:
        serp.notice(str(e))
try:
    with serp.subtransaction():
        c = serp.cursor("select 1")
        raise KeyError('x')
except KeyError:
    pass
for op in (lambda: c.fetch(1), c.close):
    try:
        op()
    except ValueError as e:
        serp.notice(str(e))
GD['c'] = serp.cursor("select 1")
$$ LANGUAGE serpent3;
DO $$
try:
    GD['c'].fetch(1)
except ValueError as e:
    serp.notice('a cursor of an earlier transaction:', str(e))
del GD['c']
$$ LANGUAGE serpent3;
-- Explicit subtransactions.
CREATE TABLE sub (n int);
DO $$
try:
    with serp.subtransaction():
        serp.execute("insert into sub values (1)")
        serp.execute("insert into sub values (2)")
        serp.execute("insert into sub values (1/0)")
except serp.spiexceptions.DivisionByZero:
    pass
with serp.subtransaction():
    serp.execute("insert into sub values (3)")
    serp.execute("insert into sub values (4)")
s = serp.subtransaction()
s.enter()
serp.execute("insert into sub values (5)")
s.exit(None, None, None)
for op in (s.enter, lambda: s.exit(None, None, None)):
    try:
        op()
    except ValueError as e:
        serp.notice(str(e))
t = serp.subtransaction()
try:
    t.exit(None, None, None)
except ValueError as e:
    serp.notice(str(e))
t.enter()
try:
    t.enter()
except ValueError as e:
    serp.notice(str(e))
t.exit(None, None, None)
$$ LANGUAGE serpent3;
DO $$
s = serp.subtransaction()
s.enter()
serp.execute("insert into sub values (6)")
$$ LANGUAGE serpent3;
SELECT * FROM sub ORDER BY n;
-- Triggers.
CREATE TABLE tt (a int, b text);
CREATE FUNCTION tg() RETURNS trigger AS $$
serp.notice(TD['name'], type(TD['relid']).__name__, TD['relid'].isdigit(), TD['table_name'], TD['table_schema'],
            TD['when'], TD['level'], TD['event'], TD['args'], TD['old'], TD['new'])
action = TD['args'][0] if TD['args'] else None
if action == 'modify':
    TD['new']['b'] = 'changed'
    return 'MODIFY'
if action == 'skip':
    return 'skip'
if action in ('nocol', 'ctid', 'deleted'):
    if action == 'deleted':
        del TD['new']
    else:
        TD['new']['nope' if action == 'nocol' else 'ctid'] = 1
    return 'MODIFY'
if action == 'plainmodify':
    return 'MODIFY'
if action == 'badstr':
    return 'whatever'
if action == 'badobj':
    return 5
return action
$$ LANGUAGE serpent3;
CREATE TRIGGER t1 BEFORE INSERT ON tt FOR EACH ROW EXECUTE PROCEDURE tg('modify');
INSERT INTO tt VALUES (1, 'orig');
DROP TRIGGER t1 ON tt;
CREATE TRIGGER t2 BEFORE UPDATE ON tt FOR EACH ROW EXECUTE PROCEDURE tg('skip');
UPDATE tt SET b = 'skipped';
DROP TRIGGER t2 ON tt;
CREATE TRIGGER t3 BEFORE DELETE ON tt FOR EACH ROW EXECUTE PROCEDURE tg('MODIFY');
CREATE TRIGGER t4 AFTER INSERT ON tt FOR EACH STATEMENT EXECUTE PROCEDURE tg();
SELECT * FROM tt;
DELETE FROM tt;
INSERT INTO tt VALUES (2, 'two');
DROP TRIGGER t3 ON tt;
DROP TRIGGER t4 ON tt;
CREATE TABLE trig_cases (n int, arg text);
INSERT INTO trig_cases VALUES (1, 'nocol'), (2, 'ctid'), (3, 'deleted'), (4, 'badstr'), (5, 'badobj');
CREATE FUNCTION trig_try(arg text) RETURNS text AS $$
serp.execute("create trigger tx before insert on tt for each row execute procedure tg('%s')" % arg)
try:
    with serp.subtransaction():
        serp.execute("insert into tt values (9, 'nine')")
    return 'ok'
except serp.SPIError as e:
    return '%s: %s' % (e.sqlstate, e)
finally:
    serp.execute("drop trigger tx on tt")
$$ LANGUAGE serpent3;
SET client_min_messages = warning;
SELECT n, arg, trig_try(arg) FROM trig_cases ORDER BY n;
RESET client_min_messages;
CREATE TRIGGER t5 BEFORE INSERT ON tt FOR EACH STATEMENT EXECUTE PROCEDURE tg('plainmodify');
INSERT INTO tt VALUES (3, 'three');
DROP TRIGGER t5 ON tt;
SELECT * FROM tt ORDER BY a;
-- A body replaced recompiles at the next call: SD starts empty, GD stays.
CREATE FUNCTION keep() RETURNS text AS $$
SD['n'] = SD.get('n', 0) + 1
GD['n'] = GD.get('n', 0) + 1
return 'first %d %d' % (SD['n'], GD['n'])
$$ LANGUAGE serpent3;
SELECT keep(), keep();
CREATE OR REPLACE FUNCTION keep() RETURNS text AS $$
SD['n'] = SD.get('n', 0) + 1
GD['n'] = GD.get('n', 0) + 1
return 'second %d %d' % (SD['n'], GD['n'])
$$ LANGUAGE serpent3;
SELECT keep();
-- A procedure sees itself as current again after a nested Python call failed.
CREATE FUNCTION inner_fail() RETURNS int AS $$ raise ValueError('inner') $$ LANGUAGE serpent3;
CREATE FUNCTION outer_call() RETURNS int AS $$
try:
    serp.execute("select inner_fail()")
except serp.SPIError:
    pass
return 1 / 0
$$ LANGUAGE serpent3;
SELECT outer_call();
-- A statement time-out stops Python code that never calls the server.
SET statement_timeout = 1000;
DO $$
while True:
    pass
$$ LANGUAGE serpent3;
RESET statement_timeout;
SELECT js();
