"""SIGKILL of every server process while indexes of every method are made,
filled and split, and while tables with indexes are truncated in the
transaction that filled them; many rounds at each wal_level.

In each round sessions work at once until the kill: builders create a table
and an index of one method (btree, hash, gist, spgist, gin) in one
transaction and fill it with long keys, so that leaf and inner pages split;
truncaters create a table with an index of one method, fill it, TRUNCATE it
(in place: the file is new in the transaction) and fill it again; one
session commits rows one at a time; one runs CHECKPOINT now and then, so
that creations of open transactions lie before the redo position.  After
the kill the cluster must start, every acknowledged row be there (counted
by a sequential scan and found through each index), every committed table
take an insert, and no file remain in the database directories that no
catalog row names.

    python3 tests/cli/index_kill_rounds.py BUILD_DIR [--rounds N] [--seconds S]

--rounds gives the rounds per wal_level; without it the rounds of each
level fit in --seconds (default 50), at least three.
"""

import argparse
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
from kill_rounds import SessionRound, one_value  # noqa: E402
from leaked_files import leaked_files  # noqa: E402
import modify_server  # noqa: E402
from twophase_server import kill_every_process  # noqa: E402
import vqmaster_server as vs  # noqa: E402

check = vs.check
run = modify_server.run

LEVELS = ("minimal", "archive", "hot_standby")

# Per method: the column, the index options, the value of key g, and a probe
# that finds the row of key g through the index.
METHODS = {
    "btree": ("k text", "btree (k)", "repeat(md5({g}::text), 8)", "k = repeat(md5('{g}'), 8)"),
    "hash": ("k int", "hash (k)", "{g}", "k = {g}"),
    "gist": ("k tsvector", "gist (k)",
             "to_tsvector('simple', md5({g}::text) || ' ' || md5({g} || 'a') || ' ' || md5({g} || 'b'))",
             "k @@ to_tsquery('simple', md5('{g}'))"),
    "spgist": ("k text", "spgist (k)", "repeat(md5({g}::text), 4)", "k = repeat(md5('{g}'), 4)"),
    "gin": ("k text[]", "gin (k) WITH (fastupdate = off)", "array[repeat(md5({g}::text), 20)]",
            "k @> array[repeat(md5('{g}'), 20)]"),
}
BUILD_ROWS = 2500		# rows a builder loads in steps of BUILD_STEP
BUILD_STEP = 500
TRUNCATE_ROWS = 400
PROBE_KEY = 5

FORCE_INDEX = "SET enable_seqscan = off"
SEQ_ONLY = "SET enable_indexscan = off; SET enable_bitmapscan = off; SET enable_seqscan = on"


def insert_sql(table, method, first, last):
    _, _, value, _ = METHODS[method]
    return "INSERT INTO %s SELECT %s FROM generate_series(%d, %d) g" % (
        table, value.format(g="g"), first, last)


class Round(SessionRound):
    """The sessions of one round and what they had acknowledged when the kill came."""

    def __init__(self, srv, level, no):
        super().__init__(srv, no)
        self.prefix = "r%s%d" % (level[0], no)
        self.committed = []		# (table, method, rows)

    def builder(self, method):
        def builder_body(conn):
            column, using, _, _ = METHODS[method]
            n = 0
            while not self.stop.is_set():
                t = "%s_b_%s_%d" % (self.prefix, method, n)
                n += 1
                work = ["BEGIN", "CREATE TABLE %s (%s)" % (t, column), "CREATE INDEX %s_i ON %s USING %s"
                        % (t, t, using)]
                work += [insert_sql(t, method, first, first + BUILD_STEP - 1)
                         for first in range(1, BUILD_ROWS + 1, BUILD_STEP)]
                if self.steps(conn, work + ["COMMIT"], "%s builder" % method):
                    with self.lock:
                        self.committed.append((t, method, BUILD_ROWS))
        builder_body.__name__ = "%s builder" % method
        return builder_body

    def truncater(self, method):
        def truncater_body(conn):
            column, using, _, _ = METHODS[method]
            n = 0
            while not self.stop.is_set():
                t = "%s_t_%s_%d" % (self.prefix, method, n)
                n += 1
                work = ["BEGIN", "CREATE TABLE %s (%s)" % (t, column),
                        "CREATE INDEX %s_i ON %s USING %s" % (t, t, using),
                        insert_sql(t, method, 1, TRUNCATE_ROWS), "TRUNCATE %s" % t,
                        insert_sql(t, method, 1, TRUNCATE_ROWS), "COMMIT"]
                if self.steps(conn, work, "%s truncater" % method):
                    with self.lock:
                        self.committed.append((t, method, TRUNCATE_ROWS))
        truncater_body.__name__ = "%s truncater" % method
        return truncater_body

    def checkpointer(self, conn):
        while not self.stop.is_set():
            time.sleep(random.uniform(0.1, 0.6))
            r = run(conn, "CHECKPOINT")
            if r.error is not None:
                self.note_error("checkpoint", r)
                return

    def work_then_kill(self):
        bodies = [self.builder(m) for m in METHODS] + [self.truncater(m) for m in METHODS]
        bodies += [self.acker, self.checkpointer]
        threads = [self.session(b) for b in bodies]
        time.sleep(random.uniform(0.5, 3.0))
        self.stop.set()
        kill_every_process(self.srv)
        for t in threads:
            t.join(60)




def verify(srv, rnd, what):
    """The checks after the restart; the number of leaked files."""
    conn = srv.connect()
    got = one_value(conn, "SELECT count(DISTINCT id) FROM acked WHERE round = %d AND id <= %d"
                    % (rnd.no, rnd.acked), what)
    check(got == str(rnd.acked), "%s: %s of the %d acknowledged rows" % (what, got, rnd.acked))
    check(run(conn, "INSERT INTO acked VALUES (-1, 0)").error is None, "%s: acked takes no insert" % what)
    for t, method, rows in rnd.committed:
        w = "%s, %s" % (what, t)
        modify_server.ok(conn, SEQ_ONLY)
        got = one_value(conn, "SELECT count(*) FROM %s" % t, w)
        check(got == str(rows), "%s: %s rows, %d acknowledged" % (w, got, rows))
        if method == "hash":
            # A crash leaves every hash index flagged for a rebuild (it writes no WAL).
            modify_server.ok(conn, "REINDEX INDEX %s_i" % t)
        probe = METHODS[method][3].format(g=PROBE_KEY)
        modify_server.ok(conn, "RESET ALL; " + FORCE_INDEX)
        got = one_value(conn, "SELECT count(*) FROM %s WHERE %s" % (t, probe), w + " through the index")
        check(got == "1", "%s: the index finds %s rows of key %d" % (w, got, PROBE_KEY))
        modify_server.ok(conn, "RESET ALL")
        r = run(conn, insert_sql(t, method, rows + 1, rows + 1))
        check(r.error is None, "%s: takes no insert: %r" % (w, r))
    conn.close()
    leaked = leaked_files(srv, what)
    check(not leaked, "%s: files no catalog row names: %r" % (what, leaked))
    # The round's tables go (those whose commit the kill cut off too), so that the cluster stays small.
    conn = srv.connect()
    for (t,) in run(conn, "SELECT relname FROM vq_class WHERE relkind = 'r' AND relname LIKE '%s\\_%%'"
                    % rnd.prefix).rows:
        modify_server.ok(conn, "DROP TABLE %s" % t)
    conn.close()
    return sum(len(files) for files in leaked.values())


def spgist_truncate_error(text):
    return "spgist truncater" in text and "could not read block" in text


def level_rounds(work, level, rounds, seconds, figures):
    srv = vs.Server(work, "kill_" + level, conf_lines=["wal_level = %s" % level]).start()
    fig = {"rounds": 0, "not started": 0, "leaked files": 0, "tables checked": 0, "spgist truncate refused": 0}
    figures[level] = fig
    try:
        conn = srv.connect()
        modify_server.ok(conn, "CREATE TABLE acked (round int, id int)")
        conn.close()
        deadline = time.monotonic() + seconds
        no = 0
        while (no < rounds) if rounds else (no < 3 or time.monotonic() < deadline):
            what = "wal_level %s, round %d" % (level, no + 1)
            rnd = Round(srv, level, no)
            rnd.work_then_kill()
            fig["rounds"] += 1
            no += 1
            srv.start(wait_ready=False)
            vs.wait_for(lambda: srv.log_count("database system is ready to accept connections") > no
                        or srv.proc.poll() is not None, vs.RECOVERY_SECONDS)
            if srv.proc.poll() is not None or not srv.log_count("database system is ready to accept connections") > no:
                fig["not started"] += 1
                vs.fail("%s: the cluster does not start: %s" % (what, srv.log_tail()))
                return
            for e in rnd.errors:
                if spgist_truncate_error(e):
                    fig["spgist truncate refused"] += 1
                else:
                    vs.fail("%s: %s" % (what, e))
            try:
                fig["leaked files"] += verify(srv, rnd, what)
            except Exception as e:  # noqa: BLE001 - the server's log says why
                vs.fail("%s: %s: %s; the log ends: %s" % (what, type(e).__name__, e, srv.log_tail()))
                return
            fig["tables checked"] += len(rnd.committed)
    finally:
        srv.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=0, help="rounds per wal_level")
    parser.add_argument("--seconds", type=float, default=50, help="time for the rounds of one level")
    parser.add_argument("--levels", default=",".join(LEVELS), help="the wal_levels, comma-separated")
    args = parser.parse_args()
    figures = {}

    def body(work):
        for level in args.levels.split(","):
            level_rounds(work, level, args.rounds, args.seconds, figures)
        for level, fig in figures.items():
            print("wal_level %s: %s" % (level, ", ".join("%s %d" % kv for kv in fig.items())))
        refused = sum(fig["spgist truncate refused"] for fig in figures.values())
        check(refused == 0, "SP-GiST refused %d inserts after an in-place TRUNCATE in the transaction that "
              "filled the index (\"could not read block ... read only 0 of 8192 bytes\"): its cache of "
              "last-used pages outlives the truncation" % refused)

    return vs.run_in_work_dir("index kill rounds", body)


if __name__ == "__main__":
    sys.exit(main())
