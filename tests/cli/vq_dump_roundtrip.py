"""vq_dump end to end over TCP: a database holding one object of each kind is
dumped as a plain script, restored through vqterm into a fresh database and
dumped again, which must give the same script; the same through a custom
archive and vq_restore, whose script output must be the plain dump; and
scripts written with --inserts, --column-inserts, --quote-all-identifiers
and --disable-dollar-quoting restore to the same database.  Besides: the
order of two dependent views, the texts of two functions, a disabled
trigger, security labels and a clustered primary key, and a dump that does
not see rows committed after its snapshot.  The databases are in UTF8; the
server preloads the test plug-in, whose label providers store the labels.

    python3 tests/cli/vq_dump_roundtrip.py BUILD_DIR

Standard error and exit statuses are compared exactly; the snapshot case
makes the dump wait on a lock held by a connection of its own.  A failing
run keeps its work directory (first.sql, second.sql, third.sql: the dumps of
the source and of the two copies), as does any run with VQ_KEEP_WORK set.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
DUMP = os.path.join(BUILD, "bin", "vq_dump")
RESTORE = os.path.join(BUILD, "bin", "vq_restore")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
check = vqmaster_server.check
USER = vqmaster_server.USER
WORK = None

FIXTURE = r"""
CREATE SCHEMA shop;
CREATE ROLE rt_reader;
COMMENT ON SCHEMA shop IS 'the shop';
CREATE EXTENSION vqstattuple;
COMMENT ON EXTENSION vqstattuple IS 'counts';
CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');
ALTER TYPE mood ADD VALUE 'meh' BEFORE 'ok';
CREATE TYPE "Odd ""name"" type" AS ENUM ('it''s', 'a\b');
CREATE TYPE pair AS (a integer, b text);
COMMENT ON COLUMN pair.b IS 'the second';
CREATE TYPE floatrange AS RANGE (subtype = float8);
CREATE TYPE tpair;
CREATE FUNCTION tpair_in(cstring) RETURNS tpair AS 'vq_test_plugin', 'vq_test_pair_in' LANGUAGE c IMMUTABLE STRICT;
CREATE FUNCTION tpair_out(tpair) RETURNS cstring AS 'vq_test_plugin', 'vq_test_pair_out' LANGUAGE c IMMUTABLE STRICT;
CREATE TYPE tpair (INPUT = tpair_in, OUTPUT = tpair_out, INTERNALLENGTH = 8, ALIGNMENT = int4,
                   CATEGORY = 'U', DEFAULT = '(0,0)');
COMMENT ON TYPE tpair IS 'two integers';
CREATE DOMAIN posint AS integer CHECK (VALUE > 0);
ALTER DOMAIN posint ADD CONSTRAINT posint_small CHECK (VALUE < 1000000) NOT VALID;
CREATE DOMAIN shop.code AS varchar(8) COLLATE "C" DEFAULT 'none' NOT NULL CHECK (VALUE <> '');
CREATE FUNCTION f(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ select $1 $$;
CREATE FUNCTION g(integer) RETURNS integer LANGUAGE sql IMMUTABLE COST 1 AS $$ select $1 + 1 $$;
CREATE FUNCTION add_int(integer, integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ select $1 + $2 $$;
CREATE FUNCTION int_lt(integer, integer) RETURNS boolean LANGUAGE sql IMMUTABLE AS 'select $1 < $2';
CREATE FUNCTION shop.span(a integer, INOUT b integer DEFAULT 2, OUT c text) RETURNS record
    LANGUAGE sql STABLE STRICT SECURITY DEFINER SET search_path = shop AS 'select b + a, ''it''''s''::text';
CREATE FUNCTION shop.rows_of(n integer) RETURNS TABLE (i integer, sq integer)
    LANGUAGE sql ROWS 5 AS 'select i, i * i from generate_series(1, n) i';
CREATE FUNCTION ev_record() RETURNS event_trigger AS 'vq_test_plugin', 'event_recorder' LANGUAGE c;
CREATE AGGREGATE total(integer) (sfunc = add_int, stype = integer, initcond = '0');
CREATE AGGREGATE rows_seen(*) (sfunc = int8inc, stype = int8, initcond = '0');
COMMENT ON AGGREGATE rows_seen(*) IS 'counts rows';
CREATE FUNCTION mood_of(integer) RETURNS mood LANGUAGE sql IMMUTABLE AS $$ select 'ok'::mood $$;
CREATE CAST (integer AS mood) WITH FUNCTION mood_of(integer) AS ASSIGNMENT;
COMMENT ON CAST (integer AS mood) IS 'all is ok';
CREATE FUNCTION shop.tuned(VARIADIC n integer[]) RETURNS SETOF integer LANGUAGE sql STABLE LEAKPROOF
    SET work_mem = '2MB' SET enable_seqscan = off AS 'select unnest(n)';
CREATE AGGREGATE shop.smallest(integer) (sfunc = int4smaller, stype = integer, sortop = <);
CREATE OPERATOR ## (leftarg = integer, rightarg = integer, procedure = add_int, commutator = ##);
CREATE OPERATOR @@ (rightarg = integer, procedure = int4abs);
COMMENT ON OPERATOR @@ (NONE, integer) IS 'size';
CREATE OPERATOR shop.<<< (leftarg = integer, rightarg = integer, procedure = int_lt,
                          restrict = scalarltsel, join = scalarltjoinsel);
CREATE COLLATION shop.mine (locale = 'C');
COMMENT ON COLLATION shop.mine IS 'bytes';
CREATE OPERATOR FAMILY shop.fam USING hash;
CREATE OPERATOR CLASS shop.int_hash FOR TYPE integer USING hash FAMILY shop.fam AS
    OPERATOR 1 =, FUNCTION 1 hashint4(integer);
CREATE TEXT SEARCH PARSER shop.prs (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end,
                                    LEXTYPES = prsd_lextype, HEADLINE = prsd_headline);
CREATE TEXT SEARCH TEMPLATE shop.tmpl (INIT = dsimple_init, LEXIZE = dsimple_lexize);
COMMENT ON TEXT SEARCH TEMPLATE shop.tmpl IS 'simple again';
CREATE FUNCTION ownpl_call_handler() RETURNS language_handler AS '$libdir/plvqsql', 'plvqsql_call_handler' LANGUAGE c;
CREATE FUNCTION ownpl_inline_handler(internal) RETURNS void AS '$libdir/plvqsql', 'plvqsql_inline_handler' LANGUAGE c;
CREATE FUNCTION ownpl_validator(oid) RETURNS void AS '$libdir/plvqsql', 'plvqsql_validator' LANGUAGE c;
CREATE TRUSTED LANGUAGE ownpl HANDLER ownpl_call_handler INLINE ownpl_inline_handler VALIDATOR ownpl_validator;
CREATE FUNCTION twice(n integer) RETURNS integer LANGUAGE ownpl AS $$ begin return n * 2; end $$;
CREATE FUNCTION thrice(n integer) RETURNS integer LANGUAGE plvqsql AS $$ begin return n * 3; end $$;
CREATE CONVERSION shop.conv FOR 'LATIN1' TO 'UTF8' FROM local_to_utf8;
COMMENT ON CONVERSION shop.conv IS 'latin';
COMMENT ON LANGUAGE ownpl IS 'the own language';
CREATE CAST (pair AS text) WITH INOUT;
CREATE TABLE shop.people (id integer PRIMARY KEY, name text NOT NULL DEFAULT 'x', m mood,
                          CHECK (id > 0));
CREATE TABLE orders (id serial PRIMARY KEY, person integer REFERENCES shop.people (id), qty posint);
CREATE INDEX orders_qty ON orders (qty);
CREATE INDEX orders_person_desc ON orders (person DESC NULLS LAST, id) WITH (fillfactor = 50);
CREATE INDEX orders_expr ON orders ((qty * 2)) WHERE person IS NOT NULL;
COMMENT ON INDEX orders_expr IS 'half of them';
CREATE INDEX orders_folded ON orders ((CASE WHEN 1 = 1 THEN person ELSE id END)) WHERE id > 1 + 1;
ALTER TABLE orders ADD CONSTRAINT orders_person_qty UNIQUE (person, qty);
ALTER TABLE orders ADD FOREIGN KEY (person) REFERENCES shop.people (id) ON DELETE CASCADE ON UPDATE SET NULL
    DEFERRABLE;
CREATE TABLE shop.kinds (k shop.code PRIMARY KEY, note text COLLATE "C",
                         price numeric(10,2), UNIQUE (note) DEFERRABLE INITIALLY DEFERRED)
    WITH (fillfactor = 70);
INSERT INTO shop.kinds VALUES ('a', 'first', -1);
ALTER TABLE shop.kinds ADD CONSTRAINT kinds_price_check CHECK (price >= 0) NOT VALID;
COMMENT ON CONSTRAINT kinds_price_check ON shop.kinds IS 'not negative';
ALTER TABLE shop.kinds ALTER COLUMN note SET STATISTICS 50;
ALTER TABLE shop.kinds ALTER COLUMN note SET STORAGE EXTERNAL;
CREATE TABLE shop.special_kinds (extra integer) INHERITS (shop.kinds);
CREATE TABLE spans (r floatrange, label text COLLATE "C", EXCLUDE USING gist (r WITH &&));
CREATE INDEX spans_label ON spans (label text_pattern_ops);
CREATE UNLOGGED TABLE scratch (x integer, gone integer, "Weird Col" text COLLATE shop.mine);
ALTER TABLE scratch DROP COLUMN gone;
ALTER TABLE scratch ADD COLUMN y text DEFAULT 'y', ADD COLUMN tsv tsvector, ADD COLUMN tags text[],
    ADD COLUMN p pair;
CREATE TRIGGER scratch_tsv BEFORE INSERT OR UPDATE ON scratch FOR EACH ROW
    EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'vq_catalog.simple', y);
CREATE CONSTRAINT TRIGGER scratch_late AFTER UPDATE ON scratch DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    EXECUTE PROCEDURE suppress_redundant_updates_trigger();
CREATE TABLE with_oids (a integer) WITH OIDS;
CREATE TABLE grouped (id integer PRIMARY KEY, v text);
CREATE VIEW grouped_v AS SELECT id, v FROM grouped GROUP BY id;
ALTER TABLE shop.special_kinds ALTER COLUMN note SET DEFAULT 'child';
CREATE TABLE t (id integer PRIMARY KEY, v text);
ALTER TABLE t CLUSTER ON t_pkey;
CREATE TRIGGER trg BEFORE UPDATE ON t FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
ALTER TABLE t DISABLE TRIGGER trg;
CREATE TRIGGER trg2 AFTER UPDATE OF v ON t FOR EACH ROW WHEN (old.v IS DISTINCT FROM new.v)
    EXECUTE PROCEDURE suppress_redundant_updates_trigger();
COMMENT ON TRIGGER trg2 ON t IS 'watch v';
CREATE EVENT TRIGGER evt ON ddl_command_start WHEN TAG IN ('CREATE TABLE') EXECUTE PROCEDURE ev_record();
ALTER EVENT TRIGGER evt DISABLE;
COMMENT ON EVENT TRIGGER evt IS 'create table';
ALTER TABLE t ENABLE ALWAYS TRIGGER trg2;
CREATE RULE t_log AS ON DELETE TO t DO ALSO NOTIFY t_changed;
COMMENT ON RULE t_log ON t IS 'tell';
CREATE RULE scratch_keep AS ON UPDATE TO scratch WHERE old.x > 10 DO INSTEAD NOTHING;
ALTER TABLE scratch ENABLE REPLICA RULE scratch_keep;
CREATE VIEW b_v AS SELECT id, v FROM t;
CREATE VIEW a_v AS SELECT id FROM b_v;
ALTER VIEW b_v ALTER COLUMN v SET DEFAULT 'none';
CREATE VIEW shop.joined WITH (security_barrier) AS
    SELECT p.name, o.qty, CASE WHEN o.qty > 3 THEN 'many' ELSE 'few' END AS size
    FROM shop.people p JOIN orders o ON o.person = p.id WHERE p.name LIKE 'A%' ORDER BY 2 DESC;
COMMENT ON COLUMN shop.joined.size IS 'how many';
CREATE MATERIALIZED VIEW mv AS SELECT count(*) AS n FROM t;
CREATE UNIQUE INDEX mv_n ON mv (n);
CREATE MATERIALIZED VIEW mv2 AS SELECT n + 1 AS m FROM mv;
COMMENT ON MATERIALIZED VIEW mv IS 'counted';
CREATE SEQUENCE seq START 5;
COMMENT ON SEQUENCE seq IS 'counter';
ALTER SEQUENCE seq OWNED BY t.id;
SELECT setval('seq', 42);
CREATE SEQUENCE shop.down INCREMENT -2 MINVALUE -100 MAXVALUE 0 START -4 CACHE 3 CYCLE;
CREATE TEXT SEARCH CONFIGURATION shop.cfg (COPY = simple);
CREATE TEXT SEARCH DICTIONARY shop.dict (TEMPLATE = simple, ACCEPT = false);
ALTER TEXT SEARCH CONFIGURATION shop.cfg ALTER MAPPING FOR word WITH shop.dict, simple;
COMMENT ON TEXT SEARCH CONFIGURATION shop.cfg IS 'config';
CREATE FOREIGN DATA WRAPPER w;
CREATE FOREIGN DATA WRAPPER w2 VALIDATOR vq_catalog.vortaq_fdw_validator;
CREATE FUNCTION test_fdw_handler() RETURNS fdw_handler AS 'vq_test_plugin', 'vq_test_fdw_handler' LANGUAGE c;
CREATE FUNCTION test_fdw_validator(text[], oid) RETURNS void AS 'vq_test_plugin', 'vq_test_fdw_validator' LANGUAGE c;
CREATE FOREIGN DATA WRAPPER rows_fdw HANDLER test_fdw_handler VALIDATOR test_fdw_validator;
COMMENT ON FOREIGN DATA WRAPPER rows_fdw IS 'rows from options';
CREATE SERVER rows_srv TYPE 'kind' VERSION '1.0' FOREIGN DATA WRAPPER rows_fdw;
CREATE FOREIGN TABLE shop.listed (a integer, b text) SERVER rows_srv OPTIONS (rows '1,one;2,');
CREATE SERVER srv FOREIGN DATA WRAPPER w OPTIONS (host 'x');
CREATE USER MAPPING FOR PUBLIC SERVER srv OPTIONS (user 'u');
CREATE USER MAPPING FOR rt_reader SERVER srv OPTIONS (user 'r', password 'p');
COMMENT ON SERVER srv IS 'the server';
CREATE FOREIGN TABLE ft (a integer OPTIONS (col 'a') NOT NULL, b text) SERVER srv OPTIONS (name 'x');
SELECT lo_create(4242);
BEGIN;
SELECT lowrite(lo_open(4242, 131072), 'large');
COMMIT;
COMMENT ON LARGE OBJECT 4242 IS 'a blob';
GRANT SELECT ON LARGE OBJECT 4242 TO PUBLIC;
INSERT INTO shop.people VALUES (1, 'Ann', 'ok'), (2, 'O''Brien', NULL);
INSERT INTO orders (person, qty) VALUES (1, 3), (2, 4);
INSERT INTO t VALUES (1, 'tab\there'), (2, NULL);
INSERT INTO with_oids VALUES (10), (20);
INSERT INTO scratch (x, "Weird Col", y, tags, p) VALUES (1, 'w', 'word here', '{a,"b c"}', '(1,two)');
INSERT INTO grouped VALUES (1, 'one');
INSERT INTO shop.special_kinds VALUES ('b', 'second', 2.5, 7);
CREATE TABLE pairs (p tpair DEFAULT '(1,2)', q tpair);
INSERT INTO pairs (q) VALUES ('(3,4)');
CREATE TABLE shop."café" ("naïve" text DEFAULT 'crème', "Ünï" integer CHECK ("Ünï" > 0));
COMMENT ON TABLE shop."café" IS 'snow ☃ man';
INSERT INTO shop."café" VALUES ('über ☃', 1), (E'back\\slash\ttab\nline', 2);
COMMENT ON TABLE t IS 'the t';
COMMENT ON COLUMN t.v IS 'a value';
COMMENT ON FUNCTION f(integer) IS 'identity';
GRANT SELECT ON t TO PUBLIC;
GRANT UPDATE (v) ON t TO PUBLIC;
REVOKE EXECUTE ON FUNCTION g(integer) FROM PUBLIC;
GRANT USAGE ON SCHEMA shop TO PUBLIC;
GRANT USAGE ON SEQUENCE seq TO PUBLIC;
GRANT USAGE ON TYPE mood TO PUBLIC;
GRANT USAGE ON FOREIGN SERVER srv TO PUBLIC;
GRANT SELECT, INSERT ON orders TO rt_reader WITH GRANT OPTION;
GRANT USAGE ON LANGUAGE ownpl TO rt_reader;
GRANT USAGE ON FOREIGN DATA WRAPPER w TO rt_reader;
ALTER DEFAULT PRIVILEGES GRANT USAGE ON SEQUENCES TO rt_reader;
ALTER DEFAULT PRIVILEGES IN SCHEMA shop GRANT SELECT ON TABLES TO PUBLIC;
SECURITY LABEL FOR vq_test_labels ON SCHEMA shop IS 'schema';
SECURITY LABEL FOR vq_test_labels ON FUNCTION f(integer) IS 'one';
SECURITY LABEL FOR vq_test_other ON FUNCTION f(integer) IS 'two';
SECURITY LABEL FOR vq_test_labels ON TYPE mood IS 'type';
SECURITY LABEL FOR vq_test_labels ON TABLE t IS 'table';
SECURITY LABEL FOR vq_test_other ON COLUMN t.v IS 'column';
SECURITY LABEL FOR vq_test_labels ON VIEW b_v IS 'view';
SECURITY LABEL FOR vq_test_labels ON LARGE OBJECT 4242 IS 'it''s large';
ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
"""


run = wire.run_program


def dump(srv, db, *args):
    return run([DUMP, "-p", str(srv.port), "-h", "127.0.0.1", "-U", USER] + list(args) + [db])


def sql(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-t", "-A", "-h", "127.0.0.1", "-p", str(srv.port), "-U", USER,
                        "-d", db, "-c", text])
    check(rc == 0 and err == "", "vqterm %r: %s" % (text, err))
    return out


def create_database(srv, db):
    """An empty database in UTF8, so that names and texts beyond ASCII go through every dump."""
    sql(srv, "template1", "CREATE DATABASE %s TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'" % db)


def script(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", str(srv.port),
                        "-U", USER, "-d", db], input_bytes=text.encode())
    check(rc == 0, "script into %s: %s" % (db, err))


def plain(srv, db, *args):
    rc, out, err = dump(srv, db, *args)
    check(rc == 0 and err == "", "vq_dump %s %r: status %d, %s" % (db, args, rc, err))
    return out


def keep(name, text):
    with open(os.path.join(WORK, name), "w") as f:
        f.write(text)


def roundtrip_cases(srv):
    first = plain(srv, "src")
    keep("first.sql", first)
    # an index is dumped as written, not with its constants folded
    check("WHEN (1 = 1) THEN person" in first and "WHERE (id > (1 + 1))" in first,
          "orders_folded is not dumped as written (see first.sql)")
    create_database(srv, "copy1")
    script(srv, "copy1", first)
    second = plain(srv, "copy1")
    keep("second.sql", second)
    check(first == second, "plain round trip differs (see first.sql, second.sql in the work directory)")

    archive = os.path.join(WORK, "src.dump")
    rc, out, err = dump(srv, "src", "-Fc", "-f", archive)
    check(rc == 0 and err == "", "vq_dump -Fc: %s" % err)
    create_database(srv, "copy2")
    # The archive read back as a script is the plain dump.
    rc, script_text, err = run([RESTORE, archive])
    keep("restored.sql", script_text)
    check(rc == 0 and err == "" and script_text == first,
          "vq_restore to a script differs from the plain dump (see first.sql, restored.sql): %s" % err)
    rc, out, err = run([RESTORE, "-h", "127.0.0.1", "-p", str(srv.port), "-U", USER, "-d", "copy2", archive])
    check(rc == 0 and err == "", "vq_restore: status %d, %s" % (rc, err))
    third = plain(srv, "copy2")
    keep("third.sql", third)
    check(first == third, "custom round trip differs (see first.sql, third.sql)")
    return first


def option_cases(srv, first):
    """Scripts written with options that change every row or name restore to the same database."""
    cases = [["--inserts", "--quote-all-identifiers"], ["--column-inserts", "--disable-dollar-quoting"]]
    for number, options in enumerate(cases):
        db = "opt%d" % number
        create_database(srv, db)
        text = plain(srv, "src", *options)
        keep(db + ".sql", text)
        script(srv, db, text)
        again = plain(srv, db)
        keep(db + "_again.sql", again)
        check(again == first, "%r: the restored database differs (see first.sql, %s_again.sql)" % (options, db))


def text_cases(text):
    """The items the dump must write byte for byte, each from its header on."""
    b, a = text.find("\nCREATE VIEW b_v AS\n"), text.find("\nCREATE VIEW a_v AS\n")
    check(0 <= b < a, "CREATE VIEW b_v comes before CREATE VIEW a_v: %d %d" % (b, a))
    header = "-- Name: %s; Type: %s; Schema: public; Owner: " + USER + "%s\n--\n\n"
    cases = [
        # A body holding "$" is quoted with $_$, the first delimiter it does not hold.
        ("f", header % ("f(integer)", "FUNCTION", "") +
         "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    AS $_$ select $1 $_$;\n"
         "\n\nALTER FUNCTION public.f(integer) OWNER TO " + USER + ";\n\n--\n"),
        ("g with COST 1", header % ("g(integer)", "FUNCTION", "") +
         "CREATE FUNCTION g(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE COST 1\n"
         "    AS $_$ select $1 + 1 $_$;\n\n\nALTER FUNCTION public.g(integer) OWNER TO " + USER + ";\n\n--\n"),
        ("the disabled trigger", header % ("trg", "TRIGGER", "") +
         "CREATE TRIGGER trg BEFORE UPDATE ON t FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();\n"
         "\nALTER TABLE t DISABLE TRIGGER trg;\n\n\n--\n"),
        # Labels of two providers: one item; a table's and its columns' labels: one item.
        ("the labels of f", header % ("FUNCTION f(integer)", "SECURITY LABEL", "") +
         "SECURITY LABEL FOR vq_test_labels ON FUNCTION f(integer) IS 'one';\n"
         "SECURITY LABEL FOR vq_test_other ON FUNCTION f(integer) IS 'two';\n\n\n--\n"),
        ("the labels of t", header % ("TABLE t", "SECURITY LABEL", "") +
         "SECURITY LABEL FOR vq_test_labels ON TABLE t IS 'table';\n"
         "SECURITY LABEL FOR vq_test_other ON COLUMN t.v IS 'column';\n\n\n--\n"),
        ("the clustered primary key", header % ("t_pkey", "CONSTRAINT", "; Tablespace: ") +
         "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n\nALTER TABLE t CLUSTER ON t_pkey;\n\n\n"),
    ]
    for name, expected in cases:
        check(text.count(expected) == 1, "the text of %s: %r" % (name, expected))
    # The primary key is one constraint item; its index has no item of its own.
    rc, out, err = run([RESTORE, "-l", os.path.join(WORK, "src.dump")])
    named = [line.split("; ", 1)[-1] for line in out.splitlines() if " t_pkey " in line]
    check(rc == 0 and err == "" and len(named) == 1 and named[0].endswith(" CONSTRAINT public t_pkey " + USER),
          "vq_restore -l: t_pkey is one constraint item: %r" % named)


def snapshot_case(srv):
    """Rows committed after the dump took its snapshot are in no table of it."""
    sql(srv, "src", "CREATE TABLE late (n integer); INSERT INTO late VALUES (1); "
                    "CREATE TABLE late_lock (n integer); INSERT INTO late_lock VALUES (1)")
    holder = srv.connect(db="src")
    vqmaster_server.run_query(holder, "BEGIN")
    vqmaster_server.run_query(holder, "LOCK TABLE late_lock IN ACCESS EXCLUSIVE MODE")
    p = subprocess.Popen([DUMP, "-h", "127.0.0.1", "-p", str(srv.port), "-U", USER, "-t", "late*", "src"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The dump has its snapshot once it waits for the lock of late_lock.
    waited = vqmaster_server.wait_for(lambda: sql(srv, "src", "SELECT count(*) FROM vq_lock_status() WHERE NOT granted "
                                                   "AND relation = 'late_lock'::regclass").strip() == "1")
    check(waited, "the dump waits for the lock of late_lock")
    sql(srv, "src", "INSERT INTO late VALUES (2)")
    vqmaster_server.run_query(holder, "COMMIT")
    out, err = p.communicate(timeout=wire.scaled(300))
    text = out.decode()
    check(p.returncode == 0 and text.count("\n1\n\\.\n") == 2 and "\n2\n" not in text,
          "the dump holds the rows of before its snapshot only: %r %r" % (text[-300:], err))


def template1_cases(srv):
    """Databases made from template1 holding an ordinary role's PL/vqSQL function, with the language the
    database came with and with the language dropped and made again from its template (then it is dumped,
    as CREATE OR REPLACE), each dumped plain and custom: each dump restores with no error into a new database
    made from template1, where the function runs."""
    sql(srv, "template1", "CREATE ROLE pl_owner LOGIN")
    for src, language_again, language_dumped in [("pl_src", False, None),
                                                 ("pl_again", True, "CREATE OR REPLACE PROCEDURAL LANGUAGE plvqsql;")]:
        sql(srv, "template1", "CREATE DATABASE %s OWNER pl_owner" % src)
        if language_again:
            sql(srv, src, "DROP LANGUAGE plvqsql")
            sql(srv, src, "CREATE LANGUAGE plvqsql")
        rc, out, err = run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", str(srv.port),
                            "-U", "pl_owner", "-d", src],
                           input_bytes=b"DO $$ BEGIN RAISE NOTICE 'hi'; END $$;\n"
                                       b"CREATE FUNCTION plus(a integer) RETURNS integer AS $$ BEGIN RETURN a + 1; "
                                       b"END $$ LANGUAGE plvqsql;\n")
        check(rc == 0 and err.startswith("NOTICE:  hi\n") and "ERROR" not in err,
              "%s: DO and CREATE FUNCTION as an ordinary role: %d %r" % (src, rc, err))
        text = plain(srv, src)
        languages = [line for line in text.splitlines() if line.startswith("CREATE") and "LANGUAGE plvqsql" in line]
        check("    LANGUAGE plvqsql\n" in text and languages == ([language_dumped] if language_dumped else []),
              "%s: the dump's function and languages: %r" % (src, languages))
        archive = os.path.join(WORK, src + ".dump")
        rc, out, err = dump(srv, src, "-Fc", "-f", archive)
        check(rc == 0 and err == "", "vq_dump -Fc %s: %s" % (src, err))
        for db, restore in [(src + "_plain", lambda db: script(srv, db, text)),
                            (src + "_custom", lambda db: check(run([RESTORE, "-h", "127.0.0.1", "-p", str(srv.port),
                                                                    "-U", USER, "-d", db, archive])[::2] == (0, ""),
                                                               "vq_restore into %s" % db))]:
            sql(srv, "template1", "CREATE DATABASE %s" % db)
            restore(db)
            check(sql(srv, db, "SELECT plus(41)") == "42\n", "the restored function runs in %s" % db)


def main():
    global WORK
    WORK = tempfile.mkdtemp(prefix="vq_dump_roundtrip_")
    os.chmod(WORK, 0o755)
    srv = None
    try:
        plugins = "%s:%s" % (os.path.join(BUILD, "lib", "vortaq"), os.path.join(BUILD, "tests", "lib"))
        # The test plug-in, preloaded, brings two security-label providers.
        srv = vqmaster_server.Server(WORK, "srv", extra_args=["-c", "dynamic_library_path=" + plugins, "-c",
                                                              "shared_preload_libraries=vq_test_plugin"]).start()
        create_database(srv, "src")
        script(srv, "src", FIXTURE)
        text = roundtrip_cases(srv)
        text_cases(text)
        option_cases(srv, text)
        snapshot_case(srv)
        template1_cases(srv)
    finally:
        if srv is not None:
            srv.stop()
    failures = vqmaster_server.failures
    if failures == 0 and not os.environ.get("VQ_KEEP_WORK"):
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        print("work directory kept: %s" % WORK, file=sys.stderr)
        if failures:
            wire.keep_logs(WORK, copy=False)
    sys.exit(1 if failures else 0)


main()
