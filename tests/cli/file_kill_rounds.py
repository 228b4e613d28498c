"""SIGKILL of every server process of a primary while transactions create,
drop, truncate and rewrite relations, prepare, roll back or stay open, and
while databases are copied from a large template and dropped, beside a loop
of checkpoints; many rounds, with a synchronous hot standby that is
restarted after each crash of its primary and promoted at the end.

In each round, sessions work at once until the kill: a preparer makes a
table (with an index and TOAST values, sometimes truncated in place) and
prepares; an idler makes a table and leaves its transaction open; a roller
makes a table and rolls back; a dropper makes a table, commits, then drops,
truncates or rewrites it (VACUUM FULL) and commits; a copier creates a
database from a 20 MB template and drops an older one; one session commits
rows one at a time; one runs CHECKPOINT back to back.  After the kill and
the restart, every acknowledged commit (rows, tables, the effect of each
drop, truncate and rewrite, databases made and dropped) and every
acknowledged prepare must be there, and no file or database directory may
remain that no catalog row names, except the files of prepared
transactions.  The transactions prepared a round before are then committed
or rolled back and checked, so that each prepared transaction crosses one
or two kills.  The standby is restarted (fast shutdown) after each restart
of the primary; at the end the primary is killed and the standby promoted,
and the same checks run there.

    python3 tests/cli/file_kill_rounds.py BUILD_DIR [--rounds N] [--seconds S]

Without --rounds the rounds fit in --seconds (default 60, times
VQ_TEST_TIME_SCALE), at least three.
"""

import argparse
import os
import random
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import hot_standby_server as hs  # noqa: E402
from kill_rounds import SessionRound, one_value  # noqa: E402
from leaked_files import leaked_files, prepared_files  # noqa: E402
import modify_server  # noqa: E402
import replication_server as rs  # noqa: E402
import standby_server as ss  # noqa: E402
from twophase_server import kill_every_process  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
run = modify_server.run

CONF = hs.HS_CONF[:2] + ["max_prepared_transactions = 20", "max_wal_senders = 3",
                         "synchronous_standby_names = 'ksb'", "autovacuum = off"]
ROWS = 300


def fill_sql(t, first, last):
    return ("INSERT INTO %s SELECT g, CASE WHEN g %% 50 = 0 THEN repeat(md5(g::text), 100) ELSE md5(g::text) END "
            "FROM generate_series(%d, %d) g" % (t, first, last))


def make_sql(t):
    return ["CREATE TABLE %s (x int, y text)" % t, fill_sql(t, 1, ROWS), "CREATE INDEX %s_i ON %s (x)" % (t, t)]


class Round(SessionRound):
    """The sessions of one round and what they had acknowledged when the kill came."""

    def __init__(self, srv, no):
        super().__init__(srv, no)
        self.prefix = "f%d" % no
        self.tables = {}		# committed table: the row counts it may have (None: gone)
        self.prepared = {}		# gid: (table, rows, files), once PREPARE returned
        self.preparing = {}		# gid: files, before PREPARE is sent
        self.databases = {}		# database: whether it may exist
        self.counts = {"prepared": 0, "drop": 0, "truncate": 0, "vacuum full": 0, "rolled back": 0,
                       "left open": 0, "databases made": 0, "databases dropped": 0, "checkpoints": 0}

    def note(self, key):
        with self.lock:
            self.counts[key] += 1

    def preparer(self, conn):
        other = self.srv.connect()
        n = 0
        while not self.stop.is_set() and n < 3:
            t = "%s_p%d" % (self.prefix, n)
            gid = "%s_g%d" % (self.prefix, n)
            n += 1
            work = ["BEGIN"] + make_sql(t)
            if random.random() < 0.5:
                work += ["TRUNCATE %s" % t, fill_sql(t, 1, ROWS)]
            if not self.steps(conn, work, "preparer"):
                return
            files = prepared_files(conn, other, "preparer")
            with self.lock:
                self.preparing[gid] = files
            if not self.steps(conn, ["PREPARE TRANSACTION '%s'" % gid], "preparer"):
                return
            with self.lock:
                self.prepared[gid] = (t, ROWS, files)
            self.note("prepared")

    def idler(self, conn):
        t = "%s_open" % self.prefix
        if self.steps(conn, ["BEGIN"] + make_sql(t), "idler"):
            self.note("left open")
        self.stop.wait()

    def roller(self, conn):
        n = 0
        while not self.stop.is_set():
            t = "%s_r%d" % (self.prefix, n)
            n += 1
            if self.steps(conn, ["BEGIN"] + make_sql(t) + ["ROLLBACK"], "roller"):
                self.note("rolled back")

    def dropper(self, conn):
        n = 0
        while not self.stop.is_set():
            t = "%s_d%d" % (self.prefix, n)
            n += 1
            if not self.steps(conn, make_sql(t), "dropper"):
                return
            with self.lock:
                self.tables[t] = {ROWS}
            op = random.choice(["drop", "truncate", "vacuum full", "truncate twice"])
            sql = {"drop": ["DROP TABLE %s" % t], "truncate": ["TRUNCATE %s" % t],
                   "vacuum full": ["VACUUM FULL %s" % t],
                   "truncate twice": ["BEGIN", "TRUNCATE %s" % t, fill_sql(t, 1, 10), "TRUNCATE %s" % t,
                                      "COMMIT"]}[op]
            after = {"drop": None, "vacuum full": ROWS}.get(op, 0)
            # Until the answer comes, either state may be the committed one.
            with self.lock:
                self.tables[t] = {ROWS, after}
            if not self.steps(conn, sql, "dropper " + op):
                return
            with self.lock:
                self.tables[t] = {after}
            self.note(op if op != "truncate twice" else "truncate")

    def copier(self, conn):
        n = 0
        while not self.stop.is_set():
            d = "%s_db%d" % (self.prefix, n)
            n += 1
            if not self.steps(conn, ["CREATE DATABASE %s TEMPLATE bigtmpl" % d], "copier"):
                return
            with self.lock:
                self.databases[d] = {True}
            self.note("databases made")
            if n % 2 == 0:
                old = "%s_db%d" % (self.prefix, n - 2)
                with self.lock:
                    self.databases[old] = {True, False}
                if not self.steps(conn, ["DROP DATABASE %s" % old], "copier drop"):
                    return
                with self.lock:
                    self.databases[old] = {False}
                self.note("databases dropped")

    def checkpointer(self, conn):
        while not self.stop.is_set():
            r = run(conn, "CHECKPOINT")
            if r.error is not None:
                self.note_error("checkpoint", r)
                return
            self.note("checkpoints")
            time.sleep(random.uniform(0, 0.2))

    def work_then_kill(self):
        threads = [self.session(b) for b in (self.preparer, self.idler, self.roller, self.dropper, self.acker,
                                              self.checkpointer)]
        threads.append(self.session(self.copier, db="vortaq"))
        time.sleep(random.uniform(0.5, 3.0))
        self.stop.set()
        kill_every_process(self.srv)
        for t in threads:
            t.join(60)




class Run:
    """What every round acknowledged, and the prepared transactions still open."""

    def __init__(self):
        self.acked = {}			# round: rows acknowledged
        self.tables = {}
        self.databases = {}
        self.prepared = {}		# gid: (table, rows, files, round)
        self.preparing = {}		# gid: files (a PREPARE whose answer the kill may have cut off)
        self.figures = {"rounds": 0, "leaked files": 0, "prepared across a kill": 0, "committed prepared": 0,
                        "rolled back prepared": 0}

    def take(self, rnd):
        self.acked[rnd.no] = rnd.acked
        self.tables.update(rnd.tables)
        self.databases.update(rnd.databases)
        for gid, (t, rows, files) in rnd.prepared.items():
            self.prepared[gid] = (t, rows, files, rnd.no)
        self.preparing.update(rnd.preparing)
        for k, v in rnd.counts.items():
            self.figures[k] = self.figures.get(k, 0) + v

    def verify(self, srv, what):
        """Every acknowledged change is there and nothing leaked; the number of leaked files."""
        conn = srv.connect()
        for no, acked in self.acked.items():
            got = one_value(conn, "SELECT count(DISTINCT id) FROM acked WHERE round = %d AND id <= %d"
                            % (no, acked), what)
            check(got == str(acked), "%s: %s of the %d acknowledged rows of round %d" % (what, got, acked, no))
        for t, allowed in sorted(self.tables.items()):
            r = run(conn, "SELECT count(*) FROM %s" % t)
            got = None if r.sqlstate() == "42P01" else int(r.rows[0][0]) if r.error is None else r
            check(got in allowed, "%s: %s has %r rows, not one of %r" % (what, t, got, allowed))
            self.tables[t] = {got}
        have = {r[0] for r in run(conn, "SELECT datname FROM vq_database").rows}
        for d, allowed in sorted(self.databases.items()):
            check((d in have) in allowed, "%s: database %s %s" % (what, d, "lost" if d not in have else "not dropped"))
            self.databases[d] = {d in have}
        gids = {r[0] for r in run(conn, "SELECT gid FROM vq_prepared_xacts").rows}
        lost = sorted(set(self.prepared) - gids)
        check(not lost, "%s: prepared transactions lost: %r" % (what, lost))
        for gid in list(self.preparing):
            if gid in gids and gid not in self.prepared:
                # Prepared, but the kill cut off the answer: it counts as prepared from here on.
                self.prepared[gid] = (None, 0, self.preparing[gid], max(self.acked))
        self.preparing = {}
        conn.close()
        allowed = {"1": set().union(*[files for _, _, files, _ in self.prepared.values()])}
        leaked = leaked_files(srv, what, allowed)
        check(not leaked, "%s: files no catalog row names: %r" % (what, leaked))
        self.figures["leaked files"] += sum(len(files) for files in leaked.values())
        return leaked

    def finish_prepared(self, srv, before_round, what):
        """Commits or rolls back the transactions prepared before that round, and checks their tables."""
        conn = srv.connect()
        for gid, (t, rows, _, no) in sorted(self.prepared.items()):
            if no >= before_round:
                self.figures["prepared across a kill"] += 1
                continue
            commit = random.random() < 0.5
            modify_server.ok(conn, "%s PREPARED '%s'" % ("COMMIT" if commit else "ROLLBACK", gid))
            del self.prepared[gid]
            self.figures["committed prepared" if commit else "rolled back prepared"] += 1
            if t is not None:
                self.tables[t] = {rows if commit else None}
        conn.close()

    def tidy(self, srv, before_round):
        """Drops the tables and databases of the rounds before that one, so that the cluster stays small."""
        conn = srv.connect()
        for t in sorted(self.tables):
            if int(t[1:t.index("_")]) < before_round:
                run(conn, "DROP TABLE IF EXISTS %s" % t)
                del self.tables[t]
        conn.close()
        conn = srv.connect(db="vortaq")
        for d in sorted(self.databases):
            if int(d[1:d.index("_")]) < before_round:
                run(conn, "DROP DATABASE IF EXISTS %s" % d)
                del self.databases[d]
        conn.close()


def restart_standby(primary, standby, what):
    """A fast shutdown of the standby and a start; it streams again."""
    standby.signal(signal.SIGINT)
    check(standby.wait_exit(60) is not None, "%s: the standby does not stop" % what)
    hs.start_hot(standby, standby.log_count(hs.READY_RO) + 1)


def rounds(work, nrounds, seconds, state):
    primary = rs.primary(work, "fk_primary", CONF)
    try:
        conn = primary.connect()
        modify_server.ok(conn, "SET synchronous_commit = local")
        modify_server.ok(conn, "CREATE TABLE acked (round int, id int)")
        modify_server.ok(conn, "CREATE DATABASE bigtmpl")
        conn.close()
        b = primary.connect(db="bigtmpl")
        modify_server.ok(b, "SET synchronous_commit = local")
        modify_server.ok(b, "CREATE TABLE big (x int, y text)")
        modify_server.ok(b, "INSERT INTO big SELECT g, repeat('x', 200) FROM generate_series(1, 80000) g")
        b.close()
        conn = primary.connect()
        modify_server.ok(conn, "SET synchronous_commit = local")
        # Nobody connects to it, so that it can always be copied.
        modify_server.ok(conn, "UPDATE vq_database SET datallowconn = false WHERE datname = 'bigtmpl'")
        conn.close()
        standby = ss.make_standby(work, primary, "ksb")
        # Once promoted it has no standby of its own to wait for.
        with open(os.path.join(standby.dir, "vortaq.conf"), "a") as f:
            f.write("synchronous_standby_names = ''\n")
        hs.start_hot(standby)
        try:
            check(primary.wait_log('standby "ksb" is now the synchronous standby', 1, 60),
                  "no synchronous standby: %s" % primary.log_tail())
            deadline = time.monotonic() + wire.scaled(seconds)
            no = 0
            while (no < nrounds) if nrounds else (no < 3 or time.monotonic() < deadline):
                what = "round %d" % (no + 1)
                rnd = Round(primary, no)
                ready = primary.log_count("database system is ready to accept connections")
                rnd.work_then_kill()
                state.take(rnd)
                state.figures["rounds"] += 1
                primary.start(wait_ready=False)
                if not primary.wait_ready_again(ready):
                    vs.fail("%s: the primary does not start: %s" % (what, primary.log_tail()))
                    return
                for e in rnd.errors:
                    vs.fail("%s: %s" % (what, e))
                restart_standby(primary, standby, what)
                try:
                    if state.verify(primary, what):
                        return
                    state.finish_prepared(primary, no, what)
                    state.tidy(primary, no)
                except Exception as e:  # noqa: BLE001 - the server's log says why
                    vs.fail("%s: %s: %s; the log ends: %s" % (what, type(e).__name__, e, primary.log_tail()))
                    return
                no += 1
            # Everything acknowledged is on the synchronous standby too.
            c = primary.connect()
            s = standby.connect()
            hs.Pair(primary, standby, False).replayed(c, s, "the last round")
            s.close()
            c.close()
            kill_every_process(primary)
            ss.promote(standby)
            what = "the promoted standby"
            try:
                state.verify(standby, what)
                state.finish_prepared(standby, no + 1, what)
                state.verify(standby, what + ", prepared transactions ended")
            except Exception as e:  # noqa: BLE001 - the server's log says why
                vs.fail("%s: %s: %s; the log ends: %s" % (what, type(e).__name__, e, standby.log_tail()))
        finally:
            standby.stop()
    finally:
        primary.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=0, help="the number of rounds")
    parser.add_argument("--seconds", type=float, default=60, help="time for the rounds (scaled)")
    args = parser.parse_args()
    state = Run()

    def body(work):
        rounds(work, args.rounds, args.seconds, state)
        print(", ".join("%s %d" % kv for kv in state.figures.items()))

    return vs.run_in_work_dir("file kill rounds", body)


if __name__ == "__main__":
    sys.exit(main())
