"""vq_dump end to end over TCP: a database holding one object of each kind is
dumped as a plain script, restored through vqterm into a fresh database and
dumped again, which must give the same script; the same through a custom
archive and vq_restore.  Besides: the order of two dependent views, the
text of a function, a disabled trigger and a clustered primary key, and a
dump that does not see rows committed after its snapshot.

    python3 tests/cli/vq_dump_roundtrip.py BUILD_DIR

Standard error and exit statuses are compared exactly; the snapshot case
makes the dump wait on a lock held by a connection of its own.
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
CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');
CREATE TYPE pair AS (a integer, b text);
CREATE TYPE floatrange AS RANGE (subtype = float8);
CREATE DOMAIN posint AS integer CHECK (VALUE > 0);
CREATE FUNCTION f(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ select $1 $$;
CREATE FUNCTION g(integer) RETURNS integer LANGUAGE sql IMMUTABLE COST 1 AS $$ select $1 + 1 $$;
CREATE FUNCTION add_int(integer, integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ select $1 + $2 $$;
CREATE AGGREGATE total(integer) (sfunc = add_int, stype = integer, initcond = '0');
CREATE OPERATOR ## (leftarg = integer, rightarg = integer, procedure = add_int);
CREATE COLLATION shop.mine (locale = 'C');
CREATE FUNCTION trg_fn() RETURNS trigger LANGUAGE plvqsql AS $$ begin return new; end $$;
CREATE TABLE shop.people (id integer PRIMARY KEY, name text NOT NULL DEFAULT 'x', m mood,
                          CHECK (id > 0));
CREATE TABLE orders (id serial PRIMARY KEY, person integer REFERENCES shop.people (id), qty posint);
CREATE INDEX orders_qty ON orders (qty);
CREATE TABLE t (id integer PRIMARY KEY, v text);
ALTER TABLE t CLUSTER ON t_pkey;
CREATE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE trg_fn();
ALTER TABLE t DISABLE TRIGGER trg;
CREATE RULE t_log AS ON DELETE TO t DO ALSO NOTIFY t_changed;
CREATE VIEW b_v AS SELECT id, v FROM t;
CREATE VIEW a_v AS SELECT id FROM b_v;
CREATE MATERIALIZED VIEW mv AS SELECT count(*) AS n FROM t;
CREATE SEQUENCE seq START 5;
SELECT setval('seq', 42);
CREATE TEXT SEARCH CONFIGURATION shop.cfg (COPY = simple);
CREATE FOREIGN DATA WRAPPER w;
CREATE SERVER srv FOREIGN DATA WRAPPER w OPTIONS (host 'x');
CREATE USER MAPPING FOR PUBLIC SERVER srv OPTIONS (user 'u');
INSERT INTO shop.people VALUES (1, 'Ann', 'ok'), (2, 'O''Brien', NULL);
INSERT INTO orders (person, qty) VALUES (1, 3), (2, 4);
INSERT INTO t VALUES (1, 'tab\there'), (2, NULL);
COMMENT ON TABLE t IS 'the t';
COMMENT ON COLUMN t.v IS 'a value';
COMMENT ON FUNCTION f(integer) IS 'identity';
GRANT SELECT ON t TO PUBLIC;
"""


def run(args, input_bytes=None):
    p = subprocess.run(args, input=input_bytes, capture_output=True, timeout=wire.scaled(300))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def dump(srv, db, *args):
    return run([DUMP, "-p", str(srv.port), "-h", "127.0.0.1", "-U", USER] + list(args) + [db])


def sql(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-t", "-A", "-h", "127.0.0.1", "-p", str(srv.port), "-U", USER,
                        "-d", db, "-c", text])
    check(rc == 0 and err == "", "vqterm %r: %s" % (text, err))
    return out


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


def command_line_cases():
    try_line = 'Try "vq_dump --help" for more information.\n'
    cases = [
        (["-a", "-s", "db"], "vq_dump: options -s/--schema-only and -a/--data-only cannot be used together\n"),
        (["-a", "-c", "db"], "vq_dump: options -c/--clean and -a/--data-only cannot be used together\n"),
        (["-Fc", "-j", "4", "-f", "x", "db"], "vq_dump: parallel backup only supported by the directory format\n"),
        (["-j", "0", "db"], "vq_dump: vq_dump: invalid number of parallel jobs\n"),
        (["-j", "65", "db"], "vq_dump: vq_dump: invalid number of parallel jobs\n"),
        (["db", "x"], 'vq_dump: too many command-line arguments (first is "x")\n' + try_line),
    ]
    for args, expected in cases:
        rc, out, err = run([DUMP] + args)
        check((rc, out, err) == (1, "", expected), "vq_dump %r: %r" % (args, (rc, out, err)))


def roundtrip_cases(srv):
    first = plain(srv, "src")
    keep("first.sql", first)
    sql(srv, "template1", "CREATE DATABASE copy1 TEMPLATE template0")
    script(srv, "copy1", first)
    second = plain(srv, "copy1")
    keep("second.sql", second)
    check(first == second, "plain round trip differs (see first.sql, second.sql in the work directory)")

    archive = os.path.join(WORK, "src.dump")
    rc, out, err = dump(srv, "src", "-Fc", "-f", archive)
    check(rc == 0 and err == "", "vq_dump -Fc: %s" % err)
    sql(srv, "template1", "CREATE DATABASE copy2 TEMPLATE template0")
    rc, out, err = run([RESTORE, "-h", "127.0.0.1", "-p", str(srv.port), "-U", USER, "-d", "copy2", archive])
    check(rc == 0, "vq_restore: %s" % err)
    third = plain(srv, "copy2")
    keep("third.sql", third)
    check(first == third, "custom round trip differs (see first.sql, third.sql)")
    return first


def text_cases(srv, text):
    b, a = text.find("CREATE VIEW b_v"), text.find("CREATE VIEW a_v")
    check(0 <= b < a, "CREATE VIEW b_v comes before CREATE VIEW a_v: %d %d" % (b, a))
    check("CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    AS $$ select $1 $$;\n" in text,
          "the text of f")
    check("CREATE FUNCTION g(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE COST 1\n" in text, "COST 1 of g")
    check("\nALTER TABLE t DISABLE TRIGGER trg;\n" in text, "the disabled trigger")
    check("ALTER TABLE ONLY t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n" in text
          and "\nALTER TABLE t CLUSTER ON t_pkey;\n" in text, "the clustered primary key")
    archive = os.path.join(WORK, "src.dump")
    rc, out, err = run([RESTORE, "-l", archive])
    check(rc == 0 and " CONSTRAINT public t_pkey " in out and " INDEX public t_pkey " not in out,
          "vq_restore -l: t_pkey is a constraint item only: %s" % out)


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


def main():
    global WORK
    WORK = tempfile.mkdtemp(prefix="vq_dump_roundtrip_")
    os.chmod(WORK, 0o755)
    srv = None
    try:
        command_line_cases()
        srv = vqmaster_server.Server(WORK, "srv").start()
        sql(srv, "template1", "CREATE DATABASE src TEMPLATE template0")
        script(srv, "src", FIXTURE)
        text = roundtrip_cases(srv)
        text_cases(srv, text)
        snapshot_case(srv)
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
