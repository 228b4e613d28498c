"""vq_dump's writers of tables, views, sequences, indexes, constraints, rules
and triggers against a real server (`vortaq` on a copy of the run's test
cluster): the unit-test program of the writers reads the catalog of a fixture
database and writes its entries as a plain script (its case
EmitRealServer.CatalogAsScript); the script restores with vqterm into a fresh
database, and the same run over that copy gives the same script.  Then the
real `vq_dump` over a database with every kind these writers handle: each
item's text byte for byte (plain and binary upgrade), the custom archive's
listing by `vq_restore -l`, and a plain round trip through vqterm.

    python3 tests/cli/vq_dump_emit_server.py BUILD_DIR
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
WRITERS = os.path.join(BUILD, "tests", "unit", "bin", "dump", "test_bin_dump_emit_tables")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
DUMP = os.path.join(BUILD, "bin", "vq_dump")
RESTORE = os.path.join(BUILD, "bin", "vq_restore")
check = vqmaster_server.check
USER = vqmaster_server.USER
WORK = None

# What the writers do not write themselves: schemas and the trigger function.
PRELUDE = """
CREATE SCHEMA shop;
CREATE FUNCTION stamp() RETURNS trigger AS '$libdir/plvqsql', 'plvqsql_call_handler' LANGUAGE c;
"""

FIXTURE = """
CREATE TABLE shop.people (id integer NOT NULL, title text DEFAULT 'x' NOT NULL, note text,
    CONSTRAINT people_id_check CHECK (id > 0));
ALTER TABLE shop.people ADD CONSTRAINT people_pkey PRIMARY KEY (id);
ALTER TABLE shop.people CLUSTER ON people_pkey;
ALTER TABLE shop.people ALTER COLUMN note SET STATISTICS 100;
CREATE TABLE kids (extra integer) INHERITS (shop.people);
CREATE TABLE t (id integer NOT NULL, code text, owner_id integer);
ALTER TABLE t ADD CONSTRAINT t_pkey PRIMARY KEY (id);
ALTER TABLE t CLUSTER ON t_pkey;
CREATE UNIQUE INDEX t_code_idx ON t (code);
ALTER TABLE t ADD CONSTRAINT t_owner_fkey FOREIGN KEY (owner_id) REFERENCES shop.people (id);
CREATE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE stamp();
ALTER TABLE t DISABLE TRIGGER trg;
CREATE TABLE gone (a integer, b integer, c integer);
ALTER TABLE gone DROP COLUMN b;
CREATE UNLOGGED TABLE scratch (a integer);
CREATE VIEW v AS SELECT id, code FROM t;
CREATE RULE v_ins AS ON INSERT TO v DO INSTEAD INSERT INTO t (id, code) VALUES (new.id, new.code);
CREATE SEQUENCE counter INCREMENT BY 5 MAXVALUE 1000 CYCLE OWNED BY t.id;
SELECT setval('counter', 42);
COMMENT ON TABLE t IS 'the table';
COMMENT ON COLUMN t.code IS 'a code';
COMMENT ON INDEX t_code_idx IS 'by code';
COMMENT ON INDEX t_pkey IS 'key index';
COMMENT ON CONSTRAINT t_pkey ON t IS 'the key';
COMMENT ON TRIGGER trg ON t IS 'stamps rows';
GRANT SELECT ON t TO PUBLIC;
GRANT UPDATE (code) ON t TO PUBLIC;
"""


# Every kind of relation and attachment, for the real program (which writes
# the functions, types and servers itself).  The trigger functions are
# built-in ones; the event triggers never fire (one disabled, one for
# replicas only), so their stand-in function is never called.
FULL = r"""
CREATE SCHEMA shop;
CREATE FUNCTION log_ddl() RETURNS event_trigger AS '$libdir/plvqsql', 'plvqsql_call_handler' LANGUAGE c;
CREATE TYPE pair AS (a integer, b text);
CREATE DOMAIN posint AS integer;
ALTER DOMAIN posint ADD CONSTRAINT posint_check CHECK (VALUE > 0) NOT VALID;
CREATE TABLE shop.people (id integer NOT NULL, title text DEFAULT 'x' NOT NULL, note text,
    CONSTRAINT people_id_check CHECK (id > 0));
ALTER TABLE shop.people ADD CONSTRAINT people_pkey PRIMARY KEY (id);
ALTER TABLE shop.people ALTER COLUMN note SET STATISTICS 100;
ALTER TABLE shop.people ALTER COLUMN note SET STORAGE EXTERNAL;
ALTER TABLE shop.people ALTER COLUMN note SET (n_distinct = 5);
CREATE TABLE kids (extra integer) INHERITS (shop.people);
ALTER TABLE ONLY kids ALTER COLUMN note SET NOT NULL;
CREATE TABLE t (id integer NOT NULL, code text COLLATE "C", owner_id integer, lo integer, hi integer, body text,
    tsv tsvector) WITH (fillfactor = 70);
ALTER TABLE t ADD CONSTRAINT t_pkey PRIMARY KEY (id);
ALTER TABLE t CLUSTER ON t_pkey;
CREATE UNIQUE INDEX t_code_idx ON t (code) TABLESPACE fast;
CREATE INDEX t_lower_idx ON t (lower(code)) WITH (fillfactor = 50) WHERE id > 10;
ALTER TABLE t ADD CONSTRAINT t_owner_fkey FOREIGN KEY (owner_id) REFERENCES shop.people (id)
    DEFERRABLE INITIALLY DEFERRED;
ALTER TABLE t ADD CONSTRAINT t_range_check CHECK (lo <= hi) NOT VALID;
ALTER TABLE t ADD CONSTRAINT t_code_key UNIQUE (code, id) DEFERRABLE;
CREATE TABLE booking (room posint, during int4range, EXCLUDE USING gist (during WITH &&) WHERE (room > 0));
CREATE TRIGGER trg BEFORE UPDATE ON t FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
ALTER TABLE t DISABLE TRIGGER trg;
CREATE TRIGGER trg_when BEFORE UPDATE OF code, lo ON t FOR EACH ROW WHEN (old.code IS DISTINCT FROM new.code)
    EXECUTE PROCEDURE suppress_redundant_updates_trigger();
CREATE TRIGGER trg_args BEFORE INSERT OR UPDATE ON t FOR EACH ROW
    EXECUTE PROCEDURE tsvector_update_trigger(tsv, 'vq_catalog.simple', body);
CREATE CONSTRAINT TRIGGER trg_con AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    EXECUTE PROCEDURE suppress_redundant_updates_trigger();
ALTER TABLE t ENABLE ALWAYS TRIGGER trg_con;
CREATE TABLE gone (a integer, b integer, c integer);
ALTER TABLE gone DROP COLUMN b;
CREATE TABLE typed OF pair (a WITH OPTIONS NOT NULL);
CREATE UNLOGGED TABLE scratch (a integer);
CREATE TABLE withoids (a integer) WITH OIDS;
CREATE TABLE ser (id serial, v text);
CREATE VIEW v AS SELECT id, code FROM t;
CREATE VIEW sv WITH (security_barrier) AS SELECT id FROM t;
CREATE RULE v_ins AS ON INSERT TO v DO INSTEAD INSERT INTO t (id, code) VALUES (new.id, new.code);
CREATE RULE t_log AS ON DELETE TO t DO ALSO NOTIFY t_changed;
ALTER TABLE t DISABLE RULE t_log;
CREATE MATERIALIZED VIEW mv AS SELECT count(*) AS n FROM t;
CREATE SEQUENCE counter INCREMENT BY 5 MAXVALUE 1000 CYCLE OWNED BY t.id;
CREATE SEQUENCE down INCREMENT BY -1;
SELECT setval('counter', 42);
CREATE FOREIGN DATA WRAPPER w;
CREATE SERVER files FOREIGN DATA WRAPPER w;
CREATE FOREIGN TABLE ft (c text OPTIONS (delimiter ','), d integer, e integer) SERVER files
    OPTIONS (filename '/tmp/x');
ALTER FOREIGN TABLE ft DROP COLUMN d;
CREATE EVENT TRIGGER e1 ON ddl_command_start EXECUTE PROCEDURE log_ddl();
ALTER EVENT TRIGGER e1 DISABLE;
CREATE EVENT TRIGGER e2 ON ddl_command_start WHEN TAG IN ('CREATE TABLE', 'DROP TABLE')
    EXECUTE PROCEDURE log_ddl();
ALTER EVENT TRIGGER e2 ENABLE REPLICA;
CREATE VIEW vv WITH (security_barrier) AS SELECT 1 AS a;
CREATE FUNCTION ff() RETURNS SETOF vv LANGUAGE sql AS 'SELECT * FROM vv';
CREATE OR REPLACE VIEW vv AS SELECT a FROM ff();
ALTER VIEW vv SET (security_barrier = true);
COMMENT ON TABLE t IS 'the table';
COMMENT ON INDEX t_code_idx IS 'by code';
COMMENT ON INDEX t_pkey IS 'key index';
COMMENT ON CONSTRAINT t_pkey ON t IS 'the key';
COMMENT ON CONSTRAINT t_range_check ON t IS 'ordered';
COMMENT ON CONSTRAINT people_id_check ON shop.people IS 'positive';
COMMENT ON TRIGGER trg ON t IS 'skips no-op updates';
COMMENT ON RULE t_log ON t IS 'logs';
COMMENT ON EVENT TRIGGER e1 IS 'ddl';
GRANT UPDATE (code) ON t TO PUBLIC;
"""


run = wire.run_program


def script(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-p", str(srv.port), "-U", USER, "-d", db],
                       input_bytes=text.encode())
    check(rc == 0, "script into %s: %s" % (db, err))


def written(srv, db, name, binary_upgrade=False):
    """The writers' script of database db."""
    out = os.path.join(WORK, name)
    env = dict(os.environ, VQ_EMIT_PORT=str(srv.port), VQ_EMIT_USER=USER, VQ_EMIT_DB=db, VQ_EMIT_OUT=out)
    if binary_upgrade:
        env["VQ_EMIT_BINARY_UPGRADE"] = "1"
    rc, stdout, err = run([WRITERS, "--gtest_filter=EmitRealServer.CatalogAsScript"], env=env)
    check(rc == 0 and "[  PASSED  ] 1 test" in stdout, "writers over %s: %s%s" % (db, stdout[-2000:], err))
    with open(out) as f:
        return f.read()


def has(text, part, what):
    check(part in text, "%s: %r not in the script" % (what, part))


# Each item of the plain dump of FULL: (kind, tag, tablespace or None, definition).
GOLDEN = [
    ("TABLE", "t", "",
     "CREATE TABLE t (\n    id integer NOT NULL,\n    code text COLLATE vq_catalog.\"C\",\n    owner_id integer,\n"
     "    lo integer,\n    hi integer,\n    body text,\n    tsv tsvector\n)\nWITH (fillfactor='70');\n"),
    ("TABLE", "people", "",
     "CREATE TABLE people (\n    id integer NOT NULL,\n    title text DEFAULT 'x'::text NOT NULL,\n    note text,\n"
     "    CONSTRAINT people_id_check CHECK ((id > 0))\n);\n"
     "ALTER TABLE ONLY people ALTER COLUMN note SET STATISTICS 100;\n"
     "ALTER TABLE ONLY people ALTER COLUMN note SET STORAGE EXTERNAL;\n"
     "ALTER TABLE ONLY people ALTER COLUMN note SET (n_distinct=5);\n"),
    ("COMMENT", "CONSTRAINT people_id_check ON people", None,
     "COMMENT ON CONSTRAINT people_id_check ON people IS 'positive';\n"),
    # the inherited columns stay with the parent; the child's own NOT NULL and the
    # inherited default come apart
    ("TABLE", "kids", "",
     "CREATE TABLE kids (\n    extra integer\n)\nINHERITS (shop.people);\n"
     "ALTER TABLE ONLY kids ALTER COLUMN note SET NOT NULL;\n"
     "ALTER TABLE ONLY kids ALTER COLUMN note SET STORAGE EXTERNAL;\n"),
    ("DEFAULT", "title", None, "ALTER TABLE ONLY kids ALTER COLUMN title SET DEFAULT 'x'::text;\n"),
    ("TABLE", "typed", "", "CREATE TABLE typed OF public.pair (\n    a WITH OPTIONS NOT NULL\n);\n"),
    ("TABLE", "gone", "", "CREATE TABLE gone (\n    a integer,\n    c integer\n);\n"),
    ("TABLE", "scratch", "", "CREATE UNLOGGED TABLE scratch (\n    a integer\n);\n"),
    ("TABLE", "withoids", "", "CREATE TABLE withoids (\n    a integer\n);\n"),
    ("TABLE", "ser", "", "CREATE TABLE ser (\n    id integer NOT NULL,\n    v text\n);\n"),
    ("SEQUENCE", "ser_id_seq", None,
     "CREATE SEQUENCE ser_id_seq\n    START WITH 1\n    INCREMENT BY 1\n    NO MINVALUE\n    NO MAXVALUE\n"
     "    CACHE 1;\n"),
    ("SEQUENCE OWNED BY", "ser_id_seq", None, "ALTER SEQUENCE ser_id_seq OWNED BY ser.id;\n"),
    ("DEFAULT", "id", None, "ALTER TABLE ONLY ser ALTER COLUMN id SET DEFAULT nextval('ser_id_seq'::regclass);\n"),
    ("SEQUENCE", "counter", None,
     "CREATE SEQUENCE counter\n    START WITH 1\n    INCREMENT BY 5\n    NO MINVALUE\n    MAXVALUE 1000\n"
     "    CACHE 1\n    CYCLE;\n"),
    ("SEQUENCE OWNED BY", "counter", None, "ALTER SEQUENCE counter OWNED BY t.id;\n"),
    ("SEQUENCE SET", "counter", None, "SELECT vq_catalog.setval('counter', 42, true);\n"),
    ("SEQUENCE", "down", None,
     "CREATE SEQUENCE down\n    START WITH -1\n    INCREMENT BY -1\n    NO MINVALUE\n    NO MAXVALUE\n"
     "    CACHE 1;\n"),
    ("SEQUENCE SET", "down", None, "SELECT vq_catalog.setval('down', -1, false);\n"),
    ("VIEW", "v", None, "CREATE VIEW v AS\n SELECT t.id,\n    t.code\n   FROM t;\n"),
    ("VIEW", "sv", None, "CREATE VIEW sv WITH (security_barrier='true') AS\n SELECT t.id\n   FROM t;\n"),
    # a view in a loop with its function: a table first, its select rule (with the view's options) later
    ("TABLE", "vv", "", "CREATE TABLE vv (\n    a integer\n);\n"),
    ("RULE", "_RETURN", None,
     "CREATE RULE \"_RETURN\" AS\n    ON SELECT TO vv DO INSTEAD  SELECT ff.a\n   FROM ff() ff(a);\n"
     "ALTER VIEW vv SET (security_barrier='true');\n"),
    ("MATERIALIZED VIEW", "mv", "",
     "CREATE MATERIALIZED VIEW mv AS\n SELECT count(*) AS n\n   FROM t\n  WITH NO DATA;\n"),
    ("FOREIGN TABLE", "ft", "",
     "CREATE FOREIGN TABLE ft (\n    c text,\n    e integer\n)\nSERVER files\nOPTIONS (\n    filename '/tmp/x'\n);\n"
     "ALTER FOREIGN TABLE ft ALTER COLUMN c OPTIONS (\n    delimiter ','\n);\n"),
    # a clustered primary key: one item with its CLUSTER mark; its index writes only its comment
    ("CONSTRAINT", "t_pkey", "",
     "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n\nALTER TABLE t CLUSTER ON t_pkey;\n"),
    ("COMMENT", "CONSTRAINT t_pkey ON t", None, "COMMENT ON CONSTRAINT t_pkey ON t IS 'the key';\n"),
    ("COMMENT", "INDEX t_pkey", None, "COMMENT ON INDEX t_pkey IS 'key index';\n"),
    ("CONSTRAINT", "t_code_key", "",
     "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_code_key UNIQUE (code, id) DEFERRABLE;\n"),
    ("CONSTRAINT", "people_pkey", "", "ALTER TABLE ONLY people\n    ADD CONSTRAINT people_pkey PRIMARY KEY (id);\n"),
    ("CONSTRAINT", "booking_during_excl", "",
     "ALTER TABLE ONLY booking\n    ADD CONSTRAINT booking_during_excl EXCLUDE USING gist (during WITH &&) "
     "WHERE (((room)::integer > 0));\n"),
    ("CHECK CONSTRAINT", "t_range_check", None,
     "ALTER TABLE t\n    ADD CONSTRAINT t_range_check CHECK ((lo <= hi)) NOT VALID;\n"),
    ("COMMENT", "CONSTRAINT t_range_check ON t", None, "COMMENT ON CONSTRAINT t_range_check ON t IS 'ordered';\n"),
    ("CHECK CONSTRAINT", "posint_check", None,
     "ALTER DOMAIN posint\n    ADD CONSTRAINT posint_check CHECK ((VALUE > 0)) NOT VALID;\n"),
    ("FK CONSTRAINT", "t_owner_fkey", None,
     "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_owner_fkey FOREIGN KEY (owner_id) REFERENCES shop.people(id) "
     "DEFERRABLE INITIALLY DEFERRED;\n"),
    ("INDEX", "t_code_idx", "fast", "CREATE UNIQUE INDEX t_code_idx ON t USING btree (code);\n"),
    ("COMMENT", "INDEX t_code_idx", None, "COMMENT ON INDEX t_code_idx IS 'by code';\n"),
    ("INDEX", "t_lower_idx", "",
     "CREATE INDEX t_lower_idx ON t USING btree (lower(code)) WITH (fillfactor='50') WHERE (id > 10);\n"),
    ("RULE", "t_log", None,
     "CREATE RULE t_log AS\n    ON DELETE TO t DO\n NOTIFY t_changed;\nALTER TABLE t DISABLE RULE t_log;\n"),
    ("COMMENT", "RULE t_log ON t", None, "COMMENT ON RULE t_log ON t IS 'logs';\n"),
    ("RULE", "v_ins", None,
     "CREATE RULE v_ins AS\n    ON INSERT TO v DO INSTEAD  INSERT INTO t (id, code)\n  VALUES (new.id, new.code);\n"),
    ("TRIGGER", "trg", None,
     "CREATE TRIGGER trg BEFORE UPDATE ON t FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();\n"
     "\nALTER TABLE t DISABLE TRIGGER trg;\n"),
    ("COMMENT", "TRIGGER trg ON t", None, "COMMENT ON TRIGGER trg ON t IS 'skips no-op updates';\n"),
    ("TRIGGER", "trg_when", None,
     "CREATE TRIGGER trg_when BEFORE UPDATE OF code, lo ON t FOR EACH ROW WHEN ((old.code IS DISTINCT FROM "
     "new.code)) EXECUTE PROCEDURE suppress_redundant_updates_trigger();\n"),
    ("TRIGGER", "trg_args", None,
     "CREATE TRIGGER trg_args BEFORE INSERT OR UPDATE ON t FOR EACH ROW EXECUTE PROCEDURE "
     "tsvector_update_trigger('tsv', 'vq_catalog.simple', 'body');\n"),
    ("TRIGGER", "trg_con", None,
     "CREATE CONSTRAINT TRIGGER trg_con AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE "
     "PROCEDURE suppress_redundant_updates_trigger();\n\nALTER TABLE t ENABLE ALWAYS TRIGGER trg_con;\n"),
    ("EVENT TRIGGER", "e1", None,
     "CREATE EVENT TRIGGER e1 ON ddl_command_start\n   EXECUTE PROCEDURE public.log_ddl();\n"
     "\nALTER EVENT TRIGGER e1 DISABLE;\n"),
    ("COMMENT", "EVENT TRIGGER e1", None, "COMMENT ON EVENT TRIGGER e1 IS 'ddl';\n"),
    ("EVENT TRIGGER", "e2", None,
     "CREATE EVENT TRIGGER e2 ON ddl_command_start\n         WHEN TAG IN ('CREATE TABLE', 'DROP TABLE')\n"
     "   EXECUTE PROCEDURE public.log_ddl();\n\nALTER EVENT TRIGGER e2 ENABLE REPLICA;\n"),
    ("ACL", "t.code", None,
     "REVOKE ALL(code) ON TABLE t FROM PUBLIC;\nREVOKE ALL(code) ON TABLE t FROM %s;\n"
     "GRANT UPDATE(code) ON TABLE t TO PUBLIC;\n" % USER),
]

# Block headers of a plain dump; those of items name the item.
BLOCK = re.compile(r"^--\n-- (.*)\n--\n", re.M)
ITEM = re.compile(r"^(?:Data for )?Name: (.*?); Type: (.*?); Schema: (.*?); Owner: (.*?)(?:; Tablespace: (.*))?$")


def items_of(text):
    """{(kind, tag): (tablespace or None, definition)} of a plain dump: each
    item's text without the session settings that follow it and without the
    owner statement the archive adds."""
    blocks = list(BLOCK.finditer(text))
    found = {}
    for i, m in enumerate(blocks):
        head = ITEM.match(m.group(1))
        if head is None:
            continue
        end = blocks[i + 1].start() if i + 1 < len(blocks) else len(text)
        lines = text[m.end():end].split("\n")
        while lines and (lines[-1] == "" or lines[-1].startswith("SET ")):
            lines.pop()
        body = "\n".join(lines)
        body = (body[1:] if body.startswith("\n") else body) + "\n"
        body = re.sub(r"\n\n\nALTER [A-Z ]+ \S+ OWNER TO \S+;\n$", "\n", body)
        key = (head.group(2), head.group(1))
        check(key not in found, "two items %r" % (key,))
        found[key] = (head.group(5), body)
    return found


def catalog_rows(srv, db, query):
    rc, out, err = run([VQTERM, "-X", "-q", "-A", "-t", "-F", "|", "-p", str(srv.port), "-U", USER, "-d", db,
                        "-c", query])
    check(rc == 0, "%s: %s" % (query, err))
    return [line.split("|") for line in out.splitlines() if line]


def dump(srv, db, *args):
    rc, out, err = run([DUMP, "-h", "127.0.0.1", "-p", str(srv.port), "-U", USER] + list(args) + [db])
    check(rc == 0 and err == "", "vq_dump %s %s: status %d, %s" % (" ".join(args), db, rc, err))
    return out


def upgrade_cases(srv, db):
    """--binary-upgrade: every column in place and the catalog repairs, with the
    values the catalog holds."""
    text = dump(srv, db, "-s", "--binary-upgrade")
    found = items_of(text)
    frozen = {}
    for name, xid, mxid, toast, toast_xid, toast_mxid in catalog_rows(
            srv, db, "SELECT c.relname, c.relfrozenxid, c.relminmxid, c.reltoastrelid, t.relfrozenxid, t.relminmxid "
                     "FROM vq_class c LEFT JOIN vq_class t ON t.oid = c.reltoastrelid "
                     "WHERE c.relname IN ('gone', 'kids', 'ft', 'typed')"):
        fix = ("\n-- For binary upgrade, set heap's relfrozenxid and relminmxid\n"
               "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '%s', relminmxid = '%s'\n"
               "WHERE oid = '%s'::vq_catalog.regclass;\n" % (xid, mxid, name))
        if toast != "0":
            fix += ("\n-- For binary upgrade, set toast's relfrozenxid and relminmxid\n"
                    "UPDATE vq_catalog.vq_class\nSET relfrozenxid = '%s', relminmxid = '%s'\nWHERE oid = '%s';\n"
                    % (toast_xid, toast_mxid, toast))
        frozen[name] = fix
    check(sorted(frozen) == ["ft", "gone", "kids", "typed"], "catalog rows: %r" % sorted(frozen))
    dropped = catalog_rows(srv, db, "SELECT c.relname, a.attname FROM vq_attribute a JOIN vq_class c ON "
                                    "c.oid = a.attrelid WHERE a.attisdropped AND c.relname IN ('gone', 'ft')")
    dropped = dict((r[0], r[1]) for r in dropped)

    def dummy(table, verb):
        name = dropped.get(table, "?")
        return ("\n-- For binary upgrade, recreate dropped column.\n"
                "UPDATE vq_catalog.vq_attribute\nSET attlen = 4, attalign = 'i', attbyval = false\n"
                "WHERE attname = '%s'\n  AND attrelid = '%s'::vq_catalog.regclass;\n"
                "%s %s DROP COLUMN \"%s\";\n" % (name, table, verb, table, name))

    def inherited(column):
        return ("\n-- For binary upgrade, recreate inherited column.\n"
                "UPDATE vq_catalog.vq_attribute\nSET attislocal = false\nWHERE attname = '%s'\n"
                "  AND attrelid = 'kids'::vq_catalog.regclass;\n" % column)

    expected = {
        "gone": "CREATE TABLE gone (\n    a integer,\n    \"%s\" INTEGER /* dummy */,\n    c integer\n);\n"
                % dropped.get("gone", "?") + dummy("gone", "ALTER TABLE ONLY") + frozen["gone"],
        "kids": "CREATE TABLE kids (\n    id integer NOT NULL,\n    title text DEFAULT 'x'::text NOT NULL,\n"
                "    note text NOT NULL,\n    extra integer\n);\n" + inherited("id") + inherited("title") +
                inherited("note") +
                "\n-- For binary upgrade, set up inherited constraint.\n"
                "ALTER TABLE ONLY kids  ADD CONSTRAINT people_id_check CHECK ((id > 0));\n"
                "UPDATE vq_catalog.vq_constraint\nSET conislocal = false\n"
                "WHERE contype = 'c' AND conname = 'people_id_check'\n  AND conrelid = 'kids'::vq_catalog.regclass;\n"
                "\n-- For binary upgrade, set up inheritance this way.\nALTER TABLE ONLY kids INHERIT shop.people;\n" +
                frozen["kids"] + "ALTER TABLE ONLY kids ALTER COLUMN note SET STORAGE EXTERNAL;\n",
        "typed": "CREATE TABLE typed (\n    a integer NOT NULL,\n    b text\n);\n"
                 "\n-- For binary upgrade, set up typed tables this way.\nALTER TABLE ONLY typed OF public.pair;\n" +
                 frozen["typed"],
        "ft": "CREATE FOREIGN TABLE ft (\n    c text,\n    \"%s\" INTEGER /* dummy */,\n    e integer\n)\n"
              "SERVER files\nOPTIONS (\n    filename '/tmp/x'\n);\n" % dropped.get("ft", "?") +
              dummy("ft", "ALTER FOREIGN TABLE") + frozen["ft"] +
              "ALTER FOREIGN TABLE ft ALTER COLUMN c OPTIONS (\n    delimiter ','\n);\n",
    }
    for name, want in sorted(expected.items()):
        kind = "FOREIGN TABLE" if name == "ft" else "TABLE"
        got = found.get((kind, name), (None, ""))[1]
        # the OID presets before the statement are the common writers' own
        got = got[got.find("CREATE "):]
        check(got == want, "binary upgrade %s:\n%r\nnot\n%r" % (name, got, want))
    mv = found.get(("MATERIALIZED VIEW", "mv"), (None, ""))[1]
    check(mv.endswith("  WITH NO DATA;\n\n-- For binary upgrade, mark materialized view as populated\n"
                      "UPDATE vq_catalog.vq_class\nSET relispopulated = 't'\nWHERE oid = 'mv'::vq_catalog.regclass;\n"),
          "populated materialized view: %r" % mv)
    # the key's index keeps its OID: preset in the constraint's item
    (index_oid,), = catalog_rows(srv, db, "SELECT 't_pkey'::regclass::oid")
    key = found.get(("CONSTRAINT", "t_pkey"), (None, ""))[1]
    check(key == "\n-- For binary upgrade, must preserve vq_class oids\n"
                 "SELECT binary_upgrade.set_next_index_vq_class_oid('%s'::vq_catalog.oid);\n\n"
                 "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n"
                 "\nALTER TABLE t CLUSTER ON t_pkey;\n" % index_oid, "binary-upgrade key: %r" % key)


def program_cases(srv):
    """The real vq_dump over FULL: golden items, the archive's listing, a round trip."""
    space = os.path.join(WORK, "fast")
    os.mkdir(space, 0o700)
    account = vqmaster_server.server_account()
    if account:
        os.chown(space, account["user"], account["group"])
    script(srv, "template1", "CREATE TABLESPACE fast LOCATION '%s'" % space)
    script(srv, "template1", "CREATE DATABASE full_src")
    script(srv, "full_src", FULL)
    text = dump(srv, "full_src")
    with open(os.path.join(WORK, "full_first.sql"), "w") as f:
        f.write(text)
    found = items_of(text)
    for kind, tag, tablespace, want in GOLDEN:
        got = found.get((kind, tag))
        check(got is not None, "no %s item %s" % (kind, tag))
        if got is None:
            continue
        check(got[1] == want, "%s %s:\n%r\nnot\n%r" % (kind, tag, got[1], want))
        if tablespace is not None:
            check(got[0] == tablespace, "%s %s in tablespace %r" % (kind, tag, got[0]))
    check(("INDEX", "t_pkey") not in found, "an INDEX item for t_pkey in the script")
    check("SET default_with_oids = true;\n\n--\n-- Name: withoids; Type: TABLE;" in text, "table with OIDs")
    # the custom archive lists the key once, as a constraint, and its script is the plain one
    archive = os.path.join(WORK, "full.dump")
    dump(srv, "full_src", "-Fc", "-f", archive)
    rc, listing, err = run([RESTORE, "-l", archive])
    check(rc == 0 and err == "", "vq_restore -l: %d %s" % (rc, err))
    listed = [line.split(";", 1)[1].split()[2:] for line in listing.splitlines()
              if line and not line.startswith(";")]
    check(["CONSTRAINT", "public", "t_pkey", USER] in listed, "no CONSTRAINT t_pkey in the listing:\n" + listing)
    check(not any(words[:1] == ["INDEX"] and "t_pkey" in words for words in listed),
          "an INDEX item for t_pkey in the listing:\n" + listing)
    for words in (["INDEX", "public", "t_code_idx", USER], ["CHECK", "CONSTRAINT", "public", "t_range_check", USER],
                  ["FK", "CONSTRAINT", "public", "t_owner_fkey", USER], ["TRIGGER", "public", "trg", USER],
                  ["EVENT", "TRIGGER", "-", "e1", USER], ["SEQUENCE", "OWNED", "BY", "public", "counter", USER],
                  ["RULE", "public", "t_log", USER], ["MATERIALIZED", "VIEW", "public", "mv", USER]):
        check(words in listed, "%s not in the listing" % " ".join(words))
    rc, restored, err = run([RESTORE, archive])
    if restored != text:
        with open(os.path.join(WORK, "full_restored.sql"), "w") as f:
            f.write(restored)
    check(rc == 0 and restored == text, "vq_restore of the archive differs from the plain dump: %s" % err)
    # restored through vqterm into a fresh database, the dump is the same
    script(srv, "template1", "CREATE DATABASE full_copy")
    script(srv, "full_copy", text)
    again = dump(srv, "full_copy")
    if again != text:
        with open(os.path.join(WORK, "full_second.sql"), "w") as f:
            f.write(again)
        diff = subprocess.run(["diff", os.path.join(WORK, "full_first.sql"), os.path.join(WORK, "full_second.sql")],
                              capture_output=True, text=True).stdout
        check(False, "the restored copy dumps differently:\n%s" % diff[:3000])
    # a data-only dump keeps of these writers only the sequence values; a schema-only dump all but them
    statements = re.compile(r"^(?:CREATE|ALTER|COMMENT|GRANT|REVOKE|SELECT) .*$", re.M)
    for option, want in (("-a", ["SELECT vq_catalog.setval('counter', 42, true);",
                                 "SELECT vq_catalog.setval('down', -1, false);",
                                 "SELECT vq_catalog.setval('ser_id_seq', 1, false);"]),
                         ("-s", [line for line in statements.findall(text) if "setval" not in line])):
        got = statements.findall(dump(srv, "full_src", option))
        check(got == want, "vq_dump %s: %r" % (option, got))
    upgrade_cases(srv, "full_src")


def main():
    global WORK
    WORK = tempfile.mkdtemp(prefix="vq_dump_emit_")
    os.chmod(WORK, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(WORK, "srv").start()
        script(srv, "template1", "CREATE DATABASE src")
        script(srv, "src", PRELUDE + FIXTURE)
        first = written(srv, "src", "first.sql")
        # a clustered primary key is one item with its CLUSTER mark; its index has none
        has(first, "-- Name: t_pkey; Type: CONSTRAINT; Schema: public; Owner: %s; Tablespace: \n" % USER, "key item")
        has(first, "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n"
                   "\nALTER TABLE t CLUSTER ON t_pkey;\n", "clustered key")
        check("Name: t_pkey; Type: INDEX" not in first, "an INDEX item for t_pkey")
        has(first, "\nALTER TABLE t DISABLE TRIGGER trg;\n", "disabled trigger")
        has(first, "CREATE TABLE kids (\n    extra integer\n)\nINHERITS (shop.people);\n", "child table")
        has(first, "CREATE UNLOGGED TABLE scratch (\n    a integer\n);\n", "unlogged table")
        has(first, "ALTER SEQUENCE counter OWNED BY t.id;\n", "owned sequence")
        has(first, "SELECT vq_catalog.setval('counter', 42, true);\n", "sequence value")
        has(first, "COMMENT ON INDEX t_code_idx IS 'by code';\n", "index comment")
        has(first, "-- Name: INDEX t_pkey; Type: COMMENT;", "comment of the key's index")
        has(first, "GRANT UPDATE(code) ON TABLE t TO PUBLIC;\n", "column privilege")
        # restored into a fresh database, the copy gives the same script
        script(srv, "template1", "CREATE DATABASE copy")
        script(srv, "copy", PRELUDE + first)
        second = written(srv, "copy", "second.sql")
        if second != first:
            diff = subprocess.run(["diff", os.path.join(WORK, "first.sql"), os.path.join(WORK, "second.sql")],
                                  capture_output=True, text=True).stdout
            check(False, "the restored copy gives another script:\n%s" % diff[:3000])
        # binary-upgrade mode keeps the dropped column's place and repairs the catalog rows
        upgrade = written(srv, "src", "upgrade.sql", binary_upgrade=True)
        has(upgrade, "CREATE TABLE gone (\n    a integer,\n", "all columns in place")
        has(upgrade, " INTEGER /* dummy */,\n    c integer\n);\n", "dropped column placeholder")
        has(upgrade, "\n-- For binary upgrade, recreate dropped column.\n", "dropped column repair")
        has(upgrade, "ALTER TABLE ONLY kids INHERIT shop.people;\n", "inheritance repair")
        has(upgrade, "SELECT binary_upgrade.set_next_index_vq_class_oid(", "index OID preset")
        program_cases(srv)
    finally:
        if srv is not None:
            srv.stop()
    failures = vqmaster_server.failures
    if failures == 0:
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        print("work directory kept: %s" % WORK, file=sys.stderr)
        wire.keep_logs(WORK, copy=False)
    sys.exit(1 if failures else 0)


main()
