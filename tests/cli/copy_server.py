"""COPY on a real server: `vortaq -D <cluster> -p <port>` on a copy of the
run's test cluster, driven over the wire.

    python3 tests/cli/copy_server.py BUILD_DIR

The client side of COPY FROM STDIN: data messages, then CopyDone stores the
rows, CopyFail ends the command with 57014 and stores nothing; a query's rows
come back as CopyData of COPY (query) TO STDOUT.  A table created and loaded
in one transaction (its rows written without WAL and synced at commit), then
indexed, survives a crash: after recovery every row is there, the index still
refuses a committed key, and the sequence used in that transaction goes on
beyond the values its log record covered.  A statement timeout stops an
index build over a large table and leaves neither the index nor its file.
Each step waits for the answer of
the one before.
"""

import os
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check


def outcome(messages):
    """The error's SQLSTATE and text, or the command tag."""
    for t, body in messages:
        if t == "E":
            f = wire.error_fields(body)
            return ("ERROR", f.get("C"), f.get("M"))
    tags = [body.rstrip(b"\0").decode() for t, body in messages if t == "C"]
    return tags[-1] if tags else None


def first_column(conn, sql):
    return [wire.row_values(body)[0].decode() for t, body in conn.query(sql) if t == "D"]


def row_count(conn, table):
    """The number of rows of the table, counted from COPY TO STDOUT (no aggregate needed)."""
    got = conn.query("COPY %s TO STDOUT" % table)
    return sum(1 for t, _ in got if t == "d")


def copy_in(conn, sql, chunks, fail_message=None):
    """COPY ... FROM STDIN: sends the chunks as CopyData, then CopyDone or CopyFail."""
    conn.send_message("Q", sql.encode() + b"\0")
    start = conn.read_until("G")
    if start[-1][0] != "G":
        return start + conn.read_until("Z")
    for chunk in chunks:
        conn.send_message("d", chunk)
    if fail_message is None:
        conn.send_message("c")
    else:
        conn.send_message("f", fail_message.encode() + b"\0")
    return conn.read_until("Z")


def client_copy_cases(srv):
    a = srv.connect()
    check(outcome(a.query("CREATE TABLE cin (a int4, b text)")) == "CREATE TABLE", "CREATE TABLE cin")
    # Rows may be cut anywhere between data messages.
    got = copy_in(a, "COPY cin FROM STDIN", [b"1\tone\n2\t", b"two\n3", b"\tthree\n"])
    check(outcome(got) == "COPY 3", "COPY FROM STDIN in three pieces: %r" % (outcome(got),))
    got = copy_in(a, "COPY cin FROM STDIN", [b"4\tfour\n"], fail_message="client gave up")
    check(outcome(got) == ("ERROR", "57014", "COPY from stdin failed: client gave up"),
          "CopyFail: %r" % (outcome(got),))
    check(row_count(a, "cin") == 3, "CopyFail stored nothing")
    # The session goes on after the failure.
    got = a.query("COPY (SELECT b FROM cin WHERE a >= 2) TO STDOUT")
    types = [t for t, _ in got]
    data = b"".join(body for t, body in got if t == "d")
    check("H" in types and "c" in types and data == b"two\nthree\n" and outcome(got) == "COPY 2",
          "COPY (query) TO STDOUT: %r %r" % (types, data))
    a.close()


def crash_case(srv):
    a = srv.connect()
    steps = [
        ("BEGIN", "BEGIN"),
        ("CREATE TABLE big (id int4, note text)", "CREATE TABLE"),
        ("COPY big (id) FROM PROGRAM 'seq 1 10000'", "COPY 10000"),
        ("CREATE UNIQUE INDEX big_id ON big (id)", "CREATE INDEX"),
        ("CREATE SEQUENCE bs", "CREATE SEQUENCE"),
        ("SELECT nextval('bs')", "SELECT 1"),
        ("COMMIT", "COMMIT"),
    ]
    for sql, tag in steps:
        got = outcome(a.query(sql))
        check(got == tag, "%s: %r" % (sql, got))
    a.close()

    victim = srv.connect()
    os.kill(victim.pid, signal.SIGKILL)
    check(srv.wait_log("all server processes terminated; reinitializing", 1, vqmaster_server.RECOVERY_SECONDS),
          "the server did not start over after the kill")
    check(srv.wait_ready_again(1), "the server did not become ready again")

    b = srv.connect()
    check(row_count(b, "big") == 10000, "the loaded rows after the crash")
    check(first_column(b, "SELECT id FROM big WHERE id = 9999") == ["9999"], "a loaded row after the crash")
    got = outcome(copy_in(b, "COPY big (id) FROM STDIN", [b"10001\n5000\n"]))
    check(got == ("ERROR", "23505", 'duplicate key value violates unique constraint "big_id"'),
          "a committed key after the crash: %r" % (got,))
    check(row_count(b, "big") == 10000, "the refused load stored nothing")
    check(first_column(b, "SELECT nextval('bs')") == ["34"], "nextval after the crash")
    b.close()


def relation_files(srv):
    """The relation files (names that begin with their file number) of every database directory."""
    names = set()
    base = os.path.join(srv.dir, "base")
    for db in os.listdir(base):
        names.update(os.path.join(db, f) for f in os.listdir(os.path.join(base, db)) if f[:1].isdigit())
    return names


def index_timeout_case(srv):
    """statement_timeout stops an index build over a large table: no index, no file left."""
    a = srv.connect()
    check(outcome(a.query("CREATE TABLE wide (id int4, pad text)")) == "CREATE TABLE", "CREATE TABLE wide")
    got = outcome(a.query("COPY wide (id) FROM PROGRAM 'seq 1 300000'"))
    check(got == "COPY 300000", "load of the large table: %r" % (got,))
    a.query("CHECKPOINT")
    before = relation_files(srv)
    check(outcome(a.query("SET statement_timeout = 1")) == "SET", "SET statement_timeout")
    got = outcome(a.query("CREATE INDEX wide_id ON wide (id)"))
    check(got == ("ERROR", "57014", "canceling statement due to statement timeout"),
          "CREATE INDEX under statement_timeout: %r" % (got,))
    # The timeout stays with that session: the rest is seen from another.
    a.close()
    b = srv.connect()
    check(first_column(b, "SELECT relname FROM vq_class WHERE relname = 'wide_id'") == [], "no index row is left")
    b.query("CHECKPOINT")
    left = relation_files(srv) - before
    check(not left, "no index file is left: %r" % (sorted(left),))
    b.close()


def children_of(pid):
    """The pids whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def signal_during_read_case(srv):
    """A signal that arrives while COPY waits for its program's output does not end the COPY."""
    work = tempfile.mkdtemp(prefix="vq_copy_signal.")
    os.chmod(work, 0o777)
    go = os.path.join(work, "go")
    a = srv.connect()
    check(outcome(a.query("CREATE TABLE waited (a int4)")) == "CREATE TABLE", "CREATE TABLE waited")
    program = "while [ ! -e %s ]; do sleep 0.05; done; echo 5" % go
    a.send_message("Q", ("COPY waited FROM PROGRAM '%s'" % program).encode() + b"\0")
    # The backend waits in its read of the program's output once the program runs.
    check(vqmaster_server.wait_for(lambda: children_of(a.pid)), "the program did not start")
    os.kill(a.pid, signal.SIGHUP)
    time.sleep(wire.scaled(0.2))
    with open(go, "w"):
        pass
    got = outcome(a.read_until("Z"))
    check(got == "COPY 1", "COPY across a signal: %r" % (got,))
    a.close()
    shutil.rmtree(work, ignore_errors=True)


def main():
    return vqmaster_server.run_on_one_server("COPY on the server",
                                             [client_copy_cases, signal_during_read_case, index_timeout_case,
                                              crash_case])


if __name__ == "__main__":
    sys.exit(main())
