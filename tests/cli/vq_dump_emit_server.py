"""vq_dump's writers of tables, views, sequences, indexes, constraints, rules
and triggers against a real server (`vortaq` on a copy of the run's test
cluster): the unit-test program of the writers reads the catalog of a fixture
database and writes its entries as a plain script (its case
EmitRealServer.CatalogAsScript); the script restores with vqterm into a fresh
database, and the same run over that copy gives the same script.

    python3 tests/cli/vq_dump_emit_server.py BUILD_DIR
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
WRITERS = os.path.join(BUILD, "tests", "unit", "bin", "dump", "test_bin_dump_emit_tables")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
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


def run(args, env=None, input_bytes=None):
    p = subprocess.run(args, input=input_bytes, capture_output=True, env=env, timeout=wire.scaled(300))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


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
    finally:
        if srv is not None:
            srv.stop()
    failures = vqmaster_server.failures
    if failures == 0:
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        print("work directory kept: %s" % WORK, file=sys.stderr)
    sys.exit(1 if failures else 0)


main()
