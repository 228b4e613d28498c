"""End-to-end checks of creating, dropping and truncating tables against a
server on a copy of the run's test cluster: which files and catalog rows
are left, what two sessions see of each other's tables, and what a crash
leaves behind.

    python3 tests/cli/relation_files.py BUILD_DIR

Run as root, the server runs as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import select
import signal
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check


def error_of(out):
    """(SQLSTATE, message) of the first 'E', or None."""
    for mtype, body in out:
        if mtype == "E":
            f = wire.error_fields(body)
            return f.get("C"), f.get("M")
    return None


def rows(out):
    """The rows of the answer, each a list of texts (None for a null)."""
    return [[None if v is None else v.decode() for v in wire.row_values(body)]
            for t, body in out if t == "D"]


def run(conn, sql, what):
    """Runs a statement that must succeed; its rows."""
    out = conn.query(sql)
    check(error_of(out) is None, "%s: %s failed: %r" % (what, sql, error_of(out)))
    return rows(out)


def value(conn, sql, what):
    """The one value of a one-row answer, or None."""
    got = run(conn, sql, what)
    check(len(got) == 1 and len(got[0]) == 1, "%s: %s gave %r" % (what, sql, got))
    return got[0][0] if len(got) == 1 and got[0] else None


class Table:
    """The identities of one table's relations (its own, its index, its TOAST table)."""

    def __init__(self, conn, name, what):
        self.name = name
        self.oid = value(conn, "SELECT oid FROM vq_class WHERE relname = '%s'" % name, what)
        self.nodes = [r[0] for r in run(
            conn, "SELECT relfilenode FROM vq_class WHERE relname = '%s' OR relname = '%s_pkey' "
                  "OR relname::text = 'vq_toast_%s' OR relname::text = 'vq_toast_%s_index'"
                  % (name, name, self.oid, self.oid), what)]


def database_dir(srv, conn, what):
    dboid = value(conn, "SELECT oid FROM vq_database WHERE datname = '%s'" % vs.DB, what)
    return os.path.join(srv.dir, "base", str(dboid))


def files_of(dbdir, node):
    """The files of every fork and segment of that file number."""
    return sorted(n for n in os.listdir(dbdir)
                  if n == node or n.startswith(node + ".") or n.startswith(node + "_"))


def catalog_rows_of(conn, oid, what):
    """Rows that still name the relation: its class, columns, row type and dependencies."""
    left = {}
    for catalog, sql in (
            ("vq_class", "SELECT relname FROM vq_class WHERE oid = %s"),
            ("vq_attribute", "SELECT attname FROM vq_attribute WHERE attrelid = %s"),
            ("vq_type", "SELECT typname FROM vq_type WHERE typrelid = %s"),
            ("vq_depend", "SELECT objid FROM vq_depend WHERE classid = 1259 AND objid = %s"),
            ("vq_constraint", "SELECT conname FROM vq_constraint WHERE conrelid = %s")):
        got = run(conn, sql % oid, what)
        if got:
            left[catalog] = got
    return left


def nothing_left_cases(srv):
    """A dropped table leaves no file after a checkpoint and no catalog row; rollbacks undo."""
    c = srv.connect()
    dbdir = database_dir(srv, c, "setup")

    run(c, "CREATE TABLE d (a int PRIMARY KEY, b text)", "drop")
    d = Table(c, "d", "drop")
    check(len(d.nodes) == 4, "drop: table, index, TOAST table and index expected, got %r" % d.nodes)
    check(all(files_of(dbdir, n) for n in d.nodes), "drop: the files do not exist before the drop")
    run(c, "DROP TABLE d", "drop")
    run(c, "CHECKPOINT", "drop")
    for n in d.nodes:
        check(files_of(dbdir, n) == [], "drop: files %r left after a checkpoint" % files_of(dbdir, n))
    check(catalog_rows_of(c, d.oid, "drop") == {}, "drop: catalog rows left: %r" % catalog_rows_of(c, d.oid, "drop"))

    # CREATE then ROLLBACK: the new files go with the transaction.
    run(c, "BEGIN", "create, rollback")
    run(c, "CREATE TABLE rb (a int PRIMARY KEY)", "create, rollback")
    rb = Table(c, "rb", "create, rollback")
    check(all(files_of(dbdir, n) for n in rb.nodes), "create, rollback: no files inside the transaction")
    run(c, "ROLLBACK", "create, rollback")
    run(c, "CHECKPOINT", "create, rollback")
    for n in rb.nodes:
        check(files_of(dbdir, n) == [], "create, rollback: files %r left" % files_of(dbdir, n))
    check(catalog_rows_of(c, rb.oid, "create, rollback") == {}, "create, rollback: catalog rows left")

    # DROP then ROLLBACK: the table stays with its files.
    run(c, "CREATE TABLE k (a int PRIMARY KEY, t text)", "drop, rollback")
    k = Table(c, "k", "drop, rollback")
    check(len(k.nodes) == 4, "drop, rollback: table, index, TOAST table and index expected, got %r" % k.nodes)
    run(c, "BEGIN", "drop, rollback")
    run(c, "DROP TABLE k", "drop, rollback")
    run(c, "ROLLBACK", "drop, rollback")
    run(c, "CHECKPOINT", "drop, rollback")
    check(all(files_of(dbdir, n) for n in k.nodes), "drop, rollback: files gone")
    check(error_of(c.query("SELECT * FROM k")) is None, "drop, rollback: the table cannot be read")

    # TRUNCATE: new files, and the old ones go at commit.
    run(c, "TRUNCATE k", "truncate")
    k2 = Table(c, "k", "truncate")
    check(len(k2.nodes) == len(k.nodes) and not set(k.nodes) & set(k2.nodes),
          "truncate: file numbers %r after %r" % (k2.nodes, k.nodes))
    run(c, "CHECKPOINT", "truncate")
    check(all(files_of(dbdir, n) == [] for n in k.nodes), "truncate: old files left")
    check(all(files_of(dbdir, n) for n in k2.nodes), "truncate: new files missing")
    # ROLLBACK of a TRUNCATE keeps the old files.
    run(c, "BEGIN", "truncate, rollback")
    run(c, "TRUNCATE k", "truncate, rollback")
    run(c, "ROLLBACK", "truncate, rollback")
    k3 = Table(c, "k", "truncate, rollback")
    check(k3.nodes == k2.nodes, "truncate, rollback: file numbers %r, expected %r" % (k3.nodes, k2.nodes))
    run(c, "CHECKPOINT", "truncate, rollback")
    check(all(files_of(dbdir, n) for n in k2.nodes), "truncate, rollback: files gone")
    run(c, "DROP TABLE k", "cleanup")
    c.close()


def has_answer(conn):
    """Whether the server has sent anything on the connection (without waiting)."""
    if conn.buf:
        return True
    readable, _, _ = select.select([conn.sock], [], [], 0)
    return bool(readable)


def two_session_cases(srv):
    """Another session's temporary table is refused; DROP INDEX CONCURRENTLY waits for open transactions."""
    a = srv.connect()
    b = srv.connect()
    # Only the index has a page to read: the other session is made to read it.
    run(a, "CREATE TEMP TABLE mine (x int PRIMARY KEY)", "temporary")
    run(b, "SET enable_seqscan = off", "temporary")
    schema = value(a, "SELECT nspname FROM vq_namespace WHERE oid = vq_my_temp_schema()", "temporary")
    for sql, want in (("SELECT x FROM %s.mine WHERE x = 1", ("0A000", "cannot access temporary tables of other sessions")),
                      ("TRUNCATE %s.mine", ("0A000", "cannot truncate temporary tables of other sessions"))):
        got = error_of(b.query(sql % schema))
        check(got == want, "temporary: %s gave %r, expected %r" % (sql % schema, got, want))

    run(a, "CREATE TABLE w (x int)", "concurrent drop")
    run(a, "CREATE INDEX w_x ON w (x)", "concurrent drop")
    index_oid = value(a, "SELECT oid FROM vq_class WHERE relname = 'w_x'", "concurrent drop")
    run(a, "BEGIN", "concurrent drop")
    run(a, "SELECT * FROM w", "concurrent drop")
    b.send_message("Q", b"DROP INDEX CONCURRENTLY w_x\0")
    # The first step commits the index as invalid; then the drop waits for a's transaction.
    observer = srv.connect()
    invalid = vs.wait_for(lambda: rows(observer.query(
        "SELECT indisvalid FROM vq_index WHERE indexrelid = %s" % index_oid)) == [["f"]])
    check(invalid, "concurrent drop: the index was never marked invalid")
    check(rows(observer.query("SELECT indislive FROM vq_index WHERE indexrelid = %s" % index_oid)) == [["t"]],
          "concurrent drop: the index was marked dead while a transaction could still use it")
    check(not has_answer(b), "concurrent drop: finished while another transaction was open")
    run(a, "COMMIT", "concurrent drop")
    got = b.read_until("Z")
    check(error_of(got) is None and got[-1] == ("Z", b"I"), "concurrent drop: %r" % got)
    check(rows(observer.query("SELECT relname FROM vq_class WHERE oid = %s" % index_oid)) == [],
          "concurrent drop: the index is still there")
    for conn in (a, b, observer):
        conn.close()


def crash_case(srv):
    """After a crash, committed creations and drops stand and the open one is gone, files too."""
    a = srv.connect()
    dbdir = database_dir(srv, a, "crash")
    run(a, "CREATE TABLE a (x int PRIMARY KEY)", "crash")
    run(a, "CREATE TABLE b (x int PRIMARY KEY)", "crash")
    b = Table(a, "b", "crash")
    run(a, "DROP TABLE b", "crash")
    open_tx = srv.connect()
    run(open_tx, "BEGIN", "crash")
    run(open_tx, "CREATE TABLE c (x int PRIMARY KEY)", "crash")
    c = Table(open_tx, "c", "crash")
    check(all(files_of(dbdir, n) for n in c.nodes), "crash: the open transaction's files do not exist")

    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(open_tx.pid, signal.SIGKILL)
    check(srv.wait_ready_again(ready_before), "crash: the server did not become ready again")
    a.close()
    open_tx.close()

    after = srv.connect()
    check(error_of(after.query("SELECT * FROM a")) is None, "crash: table a cannot be read")
    for name in ("b", "c"):
        got = error_of(after.query("SELECT * FROM %s" % name))
        check(got is not None and got[0] == "42P01", "crash: SELECT from %s gave %r" % (name, got))
    run(after, "CHECKPOINT", "crash")
    for t in (b, c):
        for n in t.nodes:
            check(files_of(dbdir, n) == [], "crash: files %r of %s left" % (files_of(dbdir, n), t.name))
    after.close()


def main():
    return vs.run_on_one_server("relation files", [nothing_left_cases, two_session_cases, crash_case])


if __name__ == "__main__":
    sys.exit(main())
