"""The WAL of a real server under a bulk load and a stream of commits, killed:
`vortaq -D <cluster> -p <port>` on a copy of the run's test cluster, driven
over the wire.

    python3 tests/cli/wal_write_server.py BUILD_DIR

One session loads a table with COPY FROM STDIN (committed), then starts a
second COPY into another table and keeps sending it rows, while a second
session commits one-row INSERTs one after the other, each acknowledged
before the next is sent.  The load fills the WAL buffers over and over
(the WAL writer writes them behind it).  Then every process of the server
is killed with SIGKILL at once, one INSERT still unanswered, and the server
is started again on the directory: crash recovery must bring back every
acknowledged commit and the committed load in full, and nothing of the
load that never committed.
"""

import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import copy_server  # noqa: E402
import vqmaster_server  # noqa: E402

check = vqmaster_server.check
outcome = copy_server.outcome
row_count = copy_server.row_count

CHUNK_ROWS = 500
CHUNKS = 50


def rows(first, count):
    return "".join("%d\trow %d of the load, with some text to make the record longer\n" % (i, i)
                   for i in range(first, first + count)).encode()


def server_pids(srv):
    """The supervisor and its children."""
    return [srv.proc.pid] + copy_server.children_of(srv.proc.pid)


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def kill_during_load_case(srv):
    loader = srv.connect()
    committer = srv.connect()
    for sql in ("CREATE TABLE done_load (id int4, note text)", "CREATE TABLE open_load (id int4, note text)",
                "CREATE TABLE acked (a int4)"):
        check(outcome(loader.query(sql)) == "CREATE TABLE", sql)

    got = outcome(copy_server.copy_in(loader, "COPY done_load FROM STDIN",
                                      [rows(i * CHUNK_ROWS, CHUNK_ROWS) for i in range(CHUNKS)]))
    check(got == "COPY %d" % (CHUNKS * CHUNK_ROWS), "the committed load: %r" % (got,))

    loader.send_message("Q", b"COPY open_load FROM STDIN\0")
    check(loader.read_until("G")[-1][0] == "G", "the second COPY did not start")
    acked = []
    for i in range(CHUNKS):
        loader.send_message("d", rows(i * CHUNK_ROWS, CHUNK_ROWS))
        if outcome(committer.query("INSERT INTO acked VALUES (%d)" % i)) == "INSERT 0 1":
            acked.append(i)
    check(len(acked) == CHUNKS, "INSERTs acknowledged: %d of %d" % (len(acked), CHUNKS))
    committer.send_message("Q", ("INSERT INTO acked VALUES (%d)" % CHUNKS).encode() + b"\0")

    pids = server_pids(srv)
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    srv.proc.wait()
    check(vqmaster_server.wait_for(lambda: all(gone(p) for p in pids)), "server processes outlived SIGKILL")
    loader.close()
    committer.close()

    srv.start()
    if srv.proc.poll() is not None:
        return
    check(vqmaster_server.wait_for(lambda: vqmaster_server.redo_reported(srv.log_text()),
                                   vqmaster_server.RECOVERY_SECONDS),
          "the restart did not recover: %s" % srv.log_tail())
    after = srv.connect()
    found = sorted(int(body.rstrip(b"\n")) for t, body in after.query("COPY acked TO STDOUT") if t == "d")
    check(found[:len(acked)] == acked and found[len(acked):] in ([], [CHUNKS]),
          "acknowledged commits after the crash: %d of %d, then %r" % (len(found), len(acked), found[len(acked):]))
    check(row_count(after, "done_load") == CHUNKS * CHUNK_ROWS, "the committed load after the crash")
    check(row_count(after, "open_load") == 0, "rows of the load that never committed")
    check(outcome(after.query("INSERT INTO acked VALUES (-1)")) == "INSERT 0 1", "an INSERT after the crash")
    after.close()


def main():
    return vqmaster_server.run_on_one_server("WAL of a killed server", [kill_during_load_case])


if __name__ == "__main__":
    sys.exit(main())
