"""The catalog queries of the client programs against a new cluster: vq_dump,
vq_dumpall and vq_restore over a database holding one object of every kind
(every catalog reader then has a row to read), each describe command of
vqterm once over the same database, and the catalog queries of vq_upgrade
as that program sends them to a current server.  Any ERROR the server logs
while a group runs, or a program that fails, fails the test.

    python3 tests/cli/catalog_client_queries.py BUILD_DIR

The server runs on a copy of the run's test cluster (as VQ_TEST_USER when
run as root).  Nothing here waits on time.
"""

import os
import re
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
BIN = os.path.join(BUILD, "bin")
# The fixture holds a fixture extension.
vqmaster_server.BIN = vqmaster_server.FIXTURE_BIN
USER = vqmaster_server.USER
check = vqmaster_server.check
DB = "fx"

# One object of every kind the dump and the describe commands read; every
# statement must succeed.  TABLESPACE_DIR is filled in at run time.
FIXTURE = r"""
CREATE SCHEMA sch;
COMMENT ON SCHEMA sch IS 'a schema';
CREATE ROLE joe;
CREATE ROLE ann LOGIN CONNECTION LIMIT 3 IN ROLE joe;
ALTER ROLE ann SET work_mem = '2MB';
ALTER ROLE ann IN DATABASE fx SET work_mem = '3MB';
ALTER DATABASE fx SET search_path = sch, public;
COMMENT ON ROLE joe IS 'a role';
CREATE TABLESPACE spc LOCATION 'TABLESPACE_DIR';
COMMENT ON TABLESPACE spc IS 'a tablespace';
CREATE TABLE sch.k (id int PRIMARY KEY);
CREATE TABLE sch.t (id int PRIMARY KEY, name text COLLATE "C" NOT NULL DEFAULT 'x', n int CHECK (n > 0),
  r int REFERENCES sch.k DEFERRABLE, u int UNIQUE) WITH (fillfactor = 70);
COMMENT ON TABLE sch.t IS 'a table';
COMMENT ON COLUMN sch.t.n IS 'a column';
ALTER TABLE sch.t ALTER COLUMN n SET STATISTICS 50;
ALTER TABLE sch.t ALTER COLUMN name SET STORAGE external;
CREATE TABLE sch.child (extra int) INHERITS (sch.t);
CREATE UNLOGGED TABLE sch.scratch (a int) TABLESPACE spc;
CREATE INDEX t_n ON sch.t (n) WHERE n > 5;
CREATE INDEX t_low ON sch.t (lower(name));
ALTER TABLE sch.t CLUSTER ON t_pkey;
CREATE TABLE sch.rng (during int4range, EXCLUDE USING gist (during WITH &&));
CREATE TABLE sch.arr (tags int[]);
CREATE INDEX arr_gin ON sch.arr USING gin (tags);
CREATE VIEW sch.v AS SELECT id, name FROM sch.t WHERE n > 0;
CREATE MATERIALIZED VIEW sch.mv AS SELECT id FROM sch.t;
CREATE SEQUENCE sch.s OWNED BY sch.t.u;
SELECT setval('sch.s', 42);
INSERT INTO sch.k VALUES (1);
INSERT INTO sch.t VALUES (1, 'one', 7, 1, 10);
CREATE FUNCTION sch.f(a int, b int DEFAULT 2) RETURNS int LANGUAGE sql IMMUTABLE AS 'select $1 + $2';
COMMENT ON FUNCTION sch.f(int, int) IS 'a function';
CREATE FUNCTION sch.setof_f() RETURNS SETOF int LANGUAGE sql ROWS 5 SET work_mem = '1MB' AS 'select 1';
CREATE AGGREGATE sch.agg (int) (sfunc = int4pl, stype = int, initcond = '0');
CREATE OPERATOR sch.### (leftarg = int, rightarg = int, procedure = int4pl, commutator = OPERATOR(sch.###));
CREATE OPERATOR FAMILY sch.fam USING btree;
CREATE OPERATOR CLASS sch.cls FOR TYPE int USING btree FAMILY sch.fam AS OPERATOR 1 <, FUNCTION 1 btint4cmp(int, int);
CREATE TYPE sch.e AS ENUM ('a', 'b');
CREATE TYPE sch.c AS (a int, b text);
COMMENT ON COLUMN sch.c.a IS 'a field';
CREATE TYPE sch.r AS RANGE (subtype = int4);
CREATE TYPE sch.shell;
CREATE DOMAIN sch.d AS int NOT NULL DEFAULT 1 CONSTRAINT positive CHECK (VALUE > 0);
CREATE COLLATION sch.coll (locale = 'C');
CREATE CONVERSION sch.conv FOR 'LATIN1' TO 'UTF8' FROM local_to_utf8;
CREATE FUNCTION sch.c_text(sch.c) RETURNS text LANGUAGE sql AS 'select $1.b';
CREATE CAST (sch.c AS text) WITH FUNCTION sch.c_text(sch.c);
CREATE CAST (sch.e AS text) WITH INOUT AS ASSIGNMENT;
CREATE TEXT SEARCH DICTIONARY sch.dict (template = simple, stopwords = english);
CREATE TEXT SEARCH CONFIGURATION sch.cfg (copy = simple);
ALTER TEXT SEARCH CONFIGURATION sch.cfg ALTER MAPPING FOR asciiword WITH sch.dict, simple;
CREATE TEXT SEARCH TEMPLATE sch.tmpl (lexize = dsimple_lexize);
CREATE TEXT SEARCH PARSER sch.prs (start = prsd_start, gettoken = prsd_nexttoken, end = prsd_end,
  lextypes = prsd_lextype, headline = prsd_headline);
CREATE FOREIGN DATA WRAPPER w OPTIONS (debug 'on');
CREATE SERVER srv TYPE 'kind' VERSION '1' FOREIGN DATA WRAPPER w OPTIONS (host 'h');
CREATE USER MAPPING FOR joe SERVER srv OPTIONS (user 'u');
CREATE FOREIGN TABLE sch.ft (a int OPTIONS (col 'c')) SERVER srv OPTIONS (t 'x');
CREATE EXTENSION vqstattuple;
CREATE EXTENSION vqext_demo;
CREATE FUNCTION sch.lang_handler() RETURNS language_handler AS 'serpent3', 'serpent3_call_handler' LANGUAGE c;
CREATE LANGUAGE minilang HANDLER sch.lang_handler;
CREATE TABLE sch.tg (a int);
CREATE FUNCTION sch.tr() RETURNS trigger AS 'vq_test_plugin', 'trigger_recorder' LANGUAGE c;
CREATE TRIGGER tg_on BEFORE INSERT ON sch.tg FOR EACH ROW WHEN (NEW.a > 0) EXECUTE PROCEDURE sch.tr();
CREATE TRIGGER tg_off AFTER DELETE ON sch.tg FOR EACH STATEMENT EXECUTE PROCEDURE sch.tr();
ALTER TABLE sch.tg DISABLE TRIGGER tg_off;
CREATE CONSTRAINT TRIGGER tg_con AFTER UPDATE ON sch.tg DEFERRABLE FOR EACH ROW EXECUTE PROCEDURE sch.tr();
CREATE RULE rr AS ON UPDATE TO sch.tg DO INSTEAD NOTHING;
CREATE FUNCTION sch.evt() RETURNS event_trigger AS 'vq_test_plugin', 'trigger_recorder' LANGUAGE c;
CREATE EVENT TRIGGER et ON ddl_command_start WHEN TAG IN ('CREATE TABLE') EXECUTE PROCEDURE sch.evt();
ALTER EVENT TRIGGER et DISABLE;
GRANT SELECT, INSERT ON sch.t TO joe;
GRANT SELECT (n, u) ON sch.t TO ann;
GRANT USAGE ON SCHEMA sch TO joe;
GRANT USAGE ON SEQUENCE sch.s TO joe;
GRANT USAGE ON FOREIGN SERVER srv TO joe;
GRANT USAGE ON TYPE sch.d TO joe;
REVOKE EXECUTE ON FUNCTION sch.f(int, int) FROM PUBLIC;
ALTER DEFAULT PRIVILEGES FOR ROLE joe GRANT SELECT ON TABLES TO ann;
ALTER DEFAULT PRIVILEGES IN SCHEMA sch GRANT EXECUTE ON FUNCTIONS TO joe;
ALTER TABLE sch.v OWNER TO joe;
SELECT lo_create(4242);
COMMENT ON LARGE OBJECT 4242 IS 'a large object';
GRANT SELECT ON LARGE OBJECT 4242 TO joe;
"""

# Every describe command, with the details of each object kind.
DESCRIBE = [
    "\\d", "\\d+", "\\dS", "\\dtivmsE+", "\\dt sch.*", "\\di+", "\\dv+", "\\dm+", "\\ds+", "\\dE+",
    "\\d+ sch.t", "\\d sch.t", "\\d sch.child", "\\d+ sch.t_n", "\\d sch.t_pkey", "\\d+ sch.v",
    "\\d+ sch.mv", "\\d+ sch.s", "\\d+ sch.ft", "\\d+ sch.c", "\\d+ sch.tg", "\\d+ sch.rng",
    "\\dS+ vq_class", "\\d+ vq_catalog.vq_roles",
    "\\da+", "\\daS", "\\df+", "\\dfantw+", "\\dfS f*", "\\do+", "\\doS", "\\dd", "\\dd sch.*",
    "\\dc+", "\\dcS", "\\dy+", "\\dC+", "\\dO+", "\\dOS",
    "\\dFp+", "\\dFp", "\\dFd+", "\\dFt+", "\\dF", "\\dF+", "\\dF+ sch.cfg",
    "\\deu+", "\\det+", "\\dew+", "\\des+",
    "\\dx", "\\dx+", "\\dx+ vqstattuple", "\\db+", "\\dT+", "\\dTS", "\\dD+", "\\dDS",
    "\\dn+", "\\dnS", "\\dL+", "\\dLS", "\\du+", "\\dg", "\\drds", "\\drds ann fx",
    "\\l", "\\l+", "\\dp", "\\z sch.*", "\\dp vq_catalog.*", "\\ddp", "\\ddp joe",
    "\\sf sch.f(int, int)", "\\sf+ sch.setof_f", "\\dl", "\\lo_list",
]

# The catalog queries vq_upgrade sends to a current server: the connection
# checks, the report-file checks, the relation and tablespace lists and the
# fix-ups (their texts filled with harmless values; the statements that
# change the catalog run inside a transaction that is rolled back).
USER_SCHEMAS = ("n.nspname !~ '^vq_temp_' AND n.nspname !~ '^vq_toast_temp_' "
                "AND n.nspname NOT IN ('vq_catalog', 'information_schema')")
UPGRADE_TEMPLATE1 = [
    "SELECT datcollate, datctype FROM vq_catalog.vq_database WHERE datname = 'template0' ",
    "SELECT vq_catalog.vq_encoding_to_char(encoding) FROM vq_catalog.vq_database "
    "WHERE datname = 'template0' ",
    "SELECT rolsuper, oid FROM vq_catalog.vq_roles WHERE rolname = current_user",
    "SELECT COUNT(*) FROM vq_catalog.vq_roles ",
    "SELECT datname, datallowconn FROM vq_catalog.vq_database",
    "SELECT * FROM vq_catalog.vq_prepared_xacts",
    "SELECT d.oid, d.datname, vq_catalog.vq_tablespace_location(t.oid) AS spclocation "
    "FROM vq_catalog.vq_database d  LEFT OUTER JOIN vq_catalog.vq_tablespace t  "
    "ON d.dattablespace = t.oid WHERE d.datallowconn = true ORDER BY 2",
    "SELECT\tvq_catalog.vq_tablespace_location(oid) AS spclocation FROM\tvq_catalog.vq_tablespace "
    "WHERE\tspcname != 'vq_default' AND \t\tspcname != 'vq_global'",
    "SET client_min_messages = warning;",
    "DROP SCHEMA IF EXISTS binary_upgrade CASCADE;",
    "RESET client_min_messages;",
    "BEGIN; UPDATE vq_catalog.vq_database SET datfrozenxid = '1000'; "
    "UPDATE vq_catalog.vq_database SET datminmxid = '1'; "
    "UPDATE vq_catalog.vq_database SET datallowconn = true WHERE datname = 'template0'; "
    "UPDATE vq_catalog.vq_database SET datallowconn = false WHERE datname = 'template0'; ROLLBACK",
]
UPGRADE_EACH_DATABASE = [
    # the user columns of reg* types
    "SELECT n.nspname, c.relname, a.attname FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n, "
    "vq_catalog.vq_attribute a WHERE c.oid = a.attrelid AND NOT a.attisdropped AND a.atttypid IN ("
    "'vq_catalog.regproc'::vq_catalog.regtype, 'vq_catalog.regprocedure'::vq_catalog.regtype, "
    "'vq_catalog.regoper'::vq_catalog.regtype, 'vq_catalog.regoperator'::vq_catalog.regtype, "
    "'vq_catalog.regconfig'::vq_catalog.regtype, 'vq_catalog.regdictionary'::vq_catalog.regtype) "
    "AND c.relnamespace = n.oid AND n.nspname NOT IN ('vq_catalog', 'information_schema')",
    # the functions of a named library
    "SELECT n.nspname, p.proname FROM vq_catalog.vq_proc p, vq_catalog.vq_namespace n "
    "WHERE p.pronamespace = n.oid AND p.probin = '$libdir/prodnum'",
    # the loadable libraries
    "SELECT DISTINCT probin FROM vq_catalog.vq_proc WHERE prolang = 13 AND probin IS NOT NULL "
    "AND oid >= 16384",
    # the name, tsquery and tsvector columns of user tables
    "SELECT n.nspname, c.relname, a.attname FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n, "
    "vq_catalog.vq_attribute a WHERE c.oid = a.attrelid AND a.attnum > 1 AND NOT a.attisdropped "
    "AND a.atttypid = 'vq_catalog.name'::vq_catalog.regtype AND c.relnamespace = n.oid AND " + USER_SCHEMAS,
    "SELECT n.nspname, c.relname, a.attname FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n, "
    "vq_catalog.vq_attribute a WHERE c.relkind = 'r' AND c.oid = a.attrelid AND NOT a.attisdropped "
    "AND a.atttypid IN ('vq_catalog.tsquery'::vq_catalog.regtype, 'vq_catalog.tsvector'::vq_catalog.regtype) "
    "AND c.relnamespace = n.oid AND " + USER_SCHEMAS,
    # the hash, GIN and bpchar_pattern_ops indexes, and their invalidation
    "SELECT n.nspname, c.relname FROM vq_catalog.vq_class c, vq_catalog.vq_index i, vq_catalog.vq_am a, "
    "vq_catalog.vq_namespace n WHERE i.indexrelid = c.oid AND c.relam = a.oid AND c.relnamespace = n.oid "
    "AND a.amname IN ('hash', 'gin') AND i.indrelid NOT IN (SELECT DISTINCT c.oid FROM "
    "vq_catalog.vq_class c, vq_catalog.vq_namespace n, vq_catalog.vq_attribute a WHERE c.relkind = 'r' "
    "AND c.oid = a.attrelid AND NOT a.attisdropped AND a.atttypid = 'vq_catalog.tsvector'::vq_catalog.regtype "
    "AND c.relnamespace = n.oid AND n.nspname !~ '^vq_' AND n.nspname != 'information_schema')",
    "SELECT n.nspname, c.relname FROM vq_catalog.vq_index i, vq_catalog.vq_class c, "
    "vq_catalog.vq_namespace n WHERE indexrelid = c.oid AND c.relnamespace = n.oid AND ("
    "SELECT count(*) FROM vq_catalog.vq_opclass o, vq_catalog.vq_am a WHERE o.opcname = "
    "'bpchar_pattern_ops' AND o.opcmethod = a.oid AND a.amname NOT IN ('hash', 'gin') AND "
    "o.oid = ANY (i.indclass::vq_catalog.oid[])) > 0",
    "SELECT n.nspname, c.relname FROM vq_catalog.vq_class c, vq_catalog.vq_index i, vq_catalog.vq_am a, "
    "vq_catalog.vq_namespace n WHERE i.indexrelid = c.oid AND c.relam = a.oid AND c.relnamespace = n.oid "
    "AND a.amname NOT IN ('hash', 'gin') AND EXISTS (SELECT 1 FROM vq_catalog.vq_opclass o "
    "WHERE o.oid = ANY (i.indclass) AND o.opcname = 'bpchar_pattern_ops')",
    "BEGIN; UPDATE vq_catalog.vq_index i SET indisvalid = false FROM vq_catalog.vq_class c, "
    "vq_catalog.vq_am a WHERE i.indexrelid = c.oid AND c.relam = a.oid AND a.amname IN ('hash', 'gin'); "
    "UPDATE vq_catalog.vq_index i SET indisvalid = false FROM vq_catalog.vq_class c, vq_catalog.vq_am a "
    "WHERE i.indexrelid = c.oid AND c.relam = a.oid AND a.amname NOT IN ('hash', 'gin') AND "
    "EXISTS (SELECT 1 FROM vq_catalog.vq_opclass o WHERE o.oid = ANY (i.indclass) AND "
    "o.opcname = 'bpchar_pattern_ops'); ROLLBACK",
    # the large objects
    "SELECT count(*) FROM vq_catalog.vq_largeobject",
    "SELECT vq_catalog.lo_create(t.loid) FROM (SELECT DISTINCT loid FROM vq_catalog.vq_largeobject) AS t "
    "WHERE false",
    # the relations whose files move, and their TOAST tables
    "CREATE TEMPORARY TABLE info_rels (reloid) AS SELECT c.oid FROM vq_catalog.vq_class c "
    "JOIN vq_catalog.vq_namespace n ON c.relnamespace = n.oid LEFT OUTER JOIN vq_catalog.vq_index i "
    "ON c.oid = i.indexrelid WHERE relkind IN ('r', 'm', 'i', 'S') AND i.indisvalid IS DISTINCT FROM false "
    "AND i.indisready IS DISTINCT FROM false AND ((n.nspname !~ '^vq_temp_' AND "
    "n.nspname !~ '^vq_toast_temp_' AND n.nspname NOT IN ('vq_catalog', 'information_schema', "
    "'binary_upgrade', 'vq_toast') AND c.oid >= 16384) OR (n.nspname = 'vq_catalog' AND relname IN "
    "('vq_largeobject', 'vq_largeobject_loid_pn_index', 'vq_largeobject_metadata', "
    "'vq_largeobject_metadata_oid_index')));"
    "INSERT INTO info_rels SELECT reltoastrelid FROM info_rels i JOIN vq_catalog.vq_class c \t\t"
    "ON i.reloid = c.oid;"
    "INSERT INTO info_rels SELECT reltoastidxid FROM info_rels i JOIN vq_catalog.vq_class c \t\t"
    "ON i.reloid = c.oid;"
    "SELECT c.oid, n.nspname, c.relname, c.relfilenode, c.reltablespace, "
    "vq_catalog.vq_tablespace_location(t.oid) AS spclocation FROM info_rels i JOIN vq_catalog.vq_class c "
    "ON i.reloid = c.oid JOIN vq_catalog.vq_namespace n ON c.relnamespace = n.oid "
    "LEFT OUTER JOIN vq_catalog.vq_tablespace t ON c.reltablespace = t.oid ORDER BY 1",
    # the sequences of user schemas and their positions
    "SELECT n.nspname, c.relname FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n "
    "WHERE c.relkind = 'S' AND c.relnamespace = n.oid AND " + USER_SCHEMAS,
    # the tables that lack a TOAST table, and the frozen counters of the relations
    "SELECT n.nspname, c.relname FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n "
    "WHERE c.relnamespace = n.oid AND n.nspname NOT IN ('vq_catalog', 'information_schema') "
    "AND c.relkind IN ('r', 'm') AND c.reltoastrelid = 0",
    "BEGIN; UPDATE vq_catalog.vq_class SET relfrozenxid = '1000' WHERE relkind IN ('r', 'm', 't'); "
    "UPDATE vq_catalog.vq_class SET relminmxid = '1' WHERE relkind IN ('r', 'm', 't'); ROLLBACK",
]


class Groups:
    """The server's log read group by group: each group must leave no ERROR."""

    def __init__(self, srv):
        self.srv = srv
        self.offset = len(srv.log_text())

    def end(self, name):
        text = self.srv.log_text()
        new, self.offset = text[self.offset:], len(text)
        lines = new.splitlines()
        bad = [ln + " / " + (lines[i + 1] if i + 1 < len(lines) else "")
               for i, ln in enumerate(lines) if "ERROR:" in ln]
        check(not bad, "%s: the server logged %d error(s): %s" % (name, len(bad), "\n  ".join(bad[:20])))


def program(name, args, **kw):
    p = subprocess.run([os.path.join(BIN, name)] + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=wire.scaled(300), **kw)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def conn_args(srv, db=DB):
    return ["-h", "127.0.0.1", "-p", str(srv.port), "-U", USER, "-d", db]


def vqterm_script(srv, text, db=DB):
    """vqterm reading `text`, stopping at the first error; output and error merged."""
    p = subprocess.run([os.path.join(BIN, "vqterm"), "-X", "-q", "-v", "ON_ERROR_STOP=1"] + conn_args(srv, db),
                       input=text.encode(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=wire.scaled(300), env=os.environ)
    return p.returncode, p.stdout.decode(errors="replace")


def make_fixture(srv, work):
    rc, out = vqterm_script(srv, "CREATE DATABASE %s;\n" % DB, db="template1")
    check(rc == 0, "CREATE DATABASE: %s" % out)
    spc = os.path.join(work, "spc")
    os.mkdir(spc, 0o700)
    account = vqmaster_server.server_account()
    if account:
        os.chown(spc, account["user"], account["group"])
    rc, out = vqterm_script(srv, FIXTURE.replace("TABLESPACE_DIR", spc))
    check(rc == 0 and "ERROR" not in out, "the fixture: %s" % out[-2000:])
    # A prepared transaction for the upgrade checks to find.
    rc, out = vqterm_script(srv, "BEGIN; CREATE TABLE sch.pending (a int); PREPARE TRANSACTION 'p1';\n")
    check(rc == 0, "PREPARE TRANSACTION: %s" % out)


def dump_cases(srv, work, groups):
    """vq_dump in its main forms and with each kind of selection, then the whole cluster."""
    runs = [
        ("vq_dump", ["-f", os.path.join(work, "plain.sql")]),
        ("vq_dump", ["-Fc", "-f", os.path.join(work, "fx.dump")]),
        ("vq_dump", ["-Fd", "-j", "2", "-f", os.path.join(work, "fx.dir")]),
        ("vq_dump", ["--binary-upgrade", "--schema-only", "-f", os.path.join(work, "bu.sql")]),
        ("vq_dump", ["-n", "sch", "-N", "public", "-t", "sch.t*", "-T", "sch.tg", "--inserts",
                     "-f", os.path.join(work, "sel.sql")]),
        ("vq_dump", ["--column-inserts", "--serializable-deferrable", "-f", os.path.join(work, "ins.sql")]),
        ("vq_dump", ["-a", "--disable-triggers", "-f", os.path.join(work, "data.sql")]),
        ("vq_dump", ["-s", "-x", "-O", "--no-tablespaces", "--no-security-labels", "-f",
                     os.path.join(work, "bare.sql")]),
        # the session settings the options send
        ("vq_dump", ["-s", "--quote-all-identifiers", "--lock-wait-timeout=10000", "--role=vqsuper",
                     "--use-set-session-authorization", "-E", "UTF8", "-f", os.path.join(work, "set.sql")]),
    ]
    for prog, args in runs:
        rc, out, err = program(prog, conn_args(srv) + args)
        check(rc == 0 and err == "", "%s %s: %d %s" % (prog, " ".join(args), rc, err[-2000:]))
    groups.end("vq_dump")
    # vq_restore's session and large-object queries, restoring into new databases.
    made = set()
    for target, args in (("fx_custom", ["--exit-on-error", os.path.join(work, "fx.dump")]),
                         ("fx_parallel", ["-j", "2", os.path.join(work, "fx.dir")]),
                         ("fx_single", ["-1", "--no-owner", os.path.join(work, "fx.dump")]),
                         ("fx_single", ["--role=vqsuper", "--use-set-session-authorization", "-s",
                                        "-n", "nosuch", os.path.join(work, "fx.dump")]),
                         ("fx_custom", ["-c", os.path.join(work, "fx.dump")])):
        if target not in made:
            made.add(target)
            rc, out = vqterm_script(srv, "CREATE DATABASE %s;\n" % target, db="template1")
            check(rc == 0, "CREATE DATABASE %s: %s" % (target, out))
        rc, out, err = program("vq_restore", conn_args(srv, target) + args)
        check(rc == 0 and err == "", "vq_restore %s: %d %s" % (" ".join(args), rc, err[-2000:]))
    groups.end("vq_restore")
    for args in (["-f", os.path.join(work, "all.sql")], ["-g"], ["-r"], ["-t"], ["-c", "-s", "-o"],
                 ["--binary-upgrade", "-s", "-f", os.path.join(work, "all_bu.sql")],
                 ["--no-tablespaces", "-s", "-f", os.path.join(work, "all_nt.sql")],
                 ["-s", "--quote-all-identifiers", "--role=vqsuper", "-f", os.path.join(work, "all_q.sql")]):
        rc, out, err = program("vq_dumpall", ["-h", "127.0.0.1", "-p", str(srv.port), "-U", USER] + args)
        check(rc == 0 and err == "", "vq_dumpall %s: %d %s" % (" ".join(args), rc, err[-2000:]))
    groups.end("vq_dumpall")


def describe_cases(srv, groups):
    """Each describe command once; the output of one that failed is shown."""
    for command in DESCRIBE:
        p = subprocess.run([os.path.join(BIN, "vqterm"), "-X", "-c", command] + conn_args(srv),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=wire.scaled(120), env=os.environ)
        out = p.stdout.decode(errors="replace")
        check(p.returncode == 0 and "ERROR" not in out and out.strip() != "",
              "vqterm %s: status %d: %s" % (command, p.returncode, out[-1500:]))
    groups.end("vqterm describe commands")


def upgrade_cases(srv, groups):
    """vq_upgrade's queries: those of template1, then those of every database."""
    rc, out = vqterm_script(srv, "".join(q + ";\n" for q in UPGRADE_TEMPLATE1), db="template1")
    check(rc == 0, "vq_upgrade's template1 queries: %s" % out[-2000:])
    for db in ("template1", "vortaq", DB):
        rc, out = vqterm_script(srv, "".join(q + ";\n" for q in UPGRADE_EACH_DATABASE), db=db)
        check(rc == 0, "vq_upgrade's queries in %s: %s" % (db, out[-2000:]))
    # The libraries the functions of the databases name load, and the
    # statement that makes a TOAST table where one is needed is accepted.
    rc, out = vqterm_script(srv, "\\t\n\\a\n"
                                 + UPGRADE_EACH_DATABASE[2] + ";\n")
    libraries = out.split()
    check(rc == 0 and "$libdir/vqstattuple" in libraries, "the loadable libraries: %s" % out)
    rc, out = vqterm_script(srv, "".join("LOAD '%s';\n" % lib for lib in libraries), db="template1")
    check(rc == 0, "LOAD of the libraries: %s" % out)
    rc, out = vqterm_script(srv, 'ALTER TABLE "sch"."k" RESET (binary_upgrade_dummy_option);\n')
    check(rc == 0, "RESET of a table option: %s" % out)
    # A sequence's position, as the script that adjusts sequences reads it.
    rc, out = vqterm_script(srv, 'SELECT last_value, is_called FROM "sch"."s";\n')
    check(rc == 0 and re.search(r"^\s+42 \| t$", out, re.M), "the sequence's position: %s" % out)
    # The relation list names the large-object catalog, its index and their metadata.
    rc, out = vqterm_script(srv, "SELECT relname FROM vq_catalog.vq_class WHERE relnamespace = 11 AND relname IN "
                                 "('vq_largeobject', 'vq_largeobject_loid_pn_index', 'vq_largeobject_metadata', "
                                 "'vq_largeobject_metadata_oid_index') ORDER BY 1;\n")
    check(rc == 0 and re.findall(r"^ (vq_\S+)", out, re.M) == [
        "vq_largeobject", "vq_largeobject_loid_pn_index", "vq_largeobject_metadata",
        "vq_largeobject_metadata_oid_index"], "the large-object relations by name: %s" % out)
    groups.end("vq_upgrade")


def main():
    work = tempfile.mkdtemp(prefix="catalog_client_queries.")
    os.chmod(work, 0o755)
    # The test plug-in supplies the trigger functions.
    plugins = "%s:%s" % (os.path.join(BUILD, "lib", "vortaq"), os.path.join(BUILD, "tests", "lib"))
    srv = vqmaster_server.Server(work, "cluster", extra_args=["-c", "dynamic_library_path=" + plugins],
                                 conf_lines=["max_prepared_transactions = 2", "log_statement = all"])
    ok = False
    try:
        srv.start()
        make_fixture(srv, work)
        groups = Groups(srv)
        dump_cases(srv, work, groups)
        describe_cases(srv, groups)
        upgrade_cases(srv, groups)
        ok = vqmaster_server.failures == 0
    finally:
        srv.stop()
        if ok:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept " + work, file=sys.stderr)
            wire.keep_logs(work, copy=False)
    if vqmaster_server.failures:
        print("%d check(s) failed" % vqmaster_server.failures, file=sys.stderr)
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
