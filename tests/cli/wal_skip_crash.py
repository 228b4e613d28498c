"""Tables created or emptied in a transaction, then SIGKILL of every server
process and a restart, at each wal_level: nothing committed may be lost and
every table must stay readable.

At wal_level minimal a COPY (or CREATE TABLE AS, a rewrite, an index build)
into a file new in its transaction may write no WAL and sync the file
instead; that is sound only while the transaction has logged no change to
the same file, since replay would put the logged page back over the synced
one.  Each case below logs something first (an insert, an update, a
delete, a truncation, a rewrite's later insert, a rolled-back savepoint's
insert, a toasted row) and then loads more, with and without a checkpoint
from another session in between; the other cases truncate a table with
indexes in place (created in the transaction, truncated twice, inside a
released savepoint) and must leave every index readable.  After the
restart each table's count and sums equal those before the kill, an
index-forced scan agrees, and a toasted row can be added.

    python3 tests/cli/wal_skip_crash.py BUILD_DIR
"""

import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import modify_server  # noqa: E402
from twophase_server import kill_every_process  # noqa: E402
import vqmaster_server as vs  # noqa: E402

check = vs.check
run = modify_server.run

# A value long and random enough to be stored out of line.
TOASTED = "(SELECT string_agg(md5(i::text || random()::text), '') FROM generate_series(1, 300) i)"

# Loads that follow a logged change to the same file.  {t} is the table,
# {ids} a file of ids 1-1000, {wide} a file of 201 (id, long text) rows;
# each case runs once as is and once with a checkpoint (from another session)
# at "CHECKPOINT", while its transaction is open.
LOAD_CASES = [
    ("insert", [], ["CREATE TABLE {t} (id int)", "INSERT INTO {t} VALUES (0)", "CHECKPOINT",
                    "COPY {t} FROM '{ids}'"]),
    ("truncate", [], ["CREATE TABLE {t} (id int)", "COPY {t} FROM '{ids}'", "TRUNCATE {t}", "CHECKPOINT",
                      "COPY {t} FROM '{ids}'"]),
    ("existing", ["CREATE TABLE {t} (id int)", "INSERT INTO {t} SELECT generate_series(5001, 5005)"],
     ["TRUNCATE {t}", "INSERT INTO {t} VALUES (0)", "CHECKPOINT", "COPY {t} FROM '{ids}'"]),
    ("pkey", [], ["CREATE TABLE {t} (id int PRIMARY KEY)", "INSERT INTO {t} VALUES (0)", "CHECKPOINT",
                  "COPY {t} FROM '{ids}'"]),
    ("pkey_existing", ["CREATE TABLE {t} (id int PRIMARY KEY)", "INSERT INTO {t} VALUES (5001)"],
     ["TRUNCATE {t}", "INSERT INTO {t} VALUES (0)", "CHECKPOINT", "COPY {t} FROM '{ids}'"]),
    ("ctas_truncate", [], ["CREATE TABLE {t} AS SELECT generate_series(2001, 2100) AS id", "TRUNCATE {t}",
                           "CHECKPOINT", "COPY {t} FROM '{ids}'"]),
    ("ctas_insert", [], ["CREATE TABLE {t} AS SELECT generate_series(2001, 2100) AS id",
                         "INSERT INTO {t} VALUES (0)", "CHECKPOINT", "COPY {t} FROM '{ids}'"]),
    ("ctas_update", [], ["CREATE TABLE {t} AS SELECT generate_series(2001, 2100) AS id",
                         "UPDATE {t} SET id = id + 1000 WHERE id = 2100", "CHECKPOINT", "COPY {t} FROM '{ids}'"]),
    ("delete", [], ["CREATE TABLE {t} (id int)", "COPY {t} FROM '{ids}'", "DELETE FROM {t} WHERE id > 990",
                    "CHECKPOINT", "COPY {t} FROM '{ids}'"]),
    ("alter_type", [], ["CREATE TABLE {t} (id int)", "INSERT INTO {t} VALUES (7)",
                        "ALTER TABLE {t} ALTER COLUMN id TYPE bigint", "INSERT INTO {t} VALUES (0)", "CHECKPOINT",
                        "COPY {t} FROM '{ids}'"]),
    ("add_column", [], ["CREATE TABLE {t} (id int)", "INSERT INTO {t} VALUES (7)",
                        "ALTER TABLE {t} ADD COLUMN d int DEFAULT 3", "INSERT INTO {t} VALUES (0)", "CHECKPOINT",
                        "COPY {t} (id) FROM '{ids}'"]),
    ("cluster", [], ["CREATE TABLE {t} (id int)", "CREATE INDEX {t}_i ON {t} (id)",
                     "INSERT INTO {t} VALUES (9), (8)", "CLUSTER {t} USING {t}_i", "INSERT INTO {t} VALUES (0)",
                     "CHECKPOINT", "COPY {t} FROM '{ids}'"]),
    ("insert_select", [], ["CREATE TABLE {t} (id int)", "INSERT INTO {t} SELECT generate_series(3001, 3300)",
                           "CHECKPOINT", "COPY {t} FROM '{ids}'"]),
    ("savepoint", [], ["CREATE TABLE {t} (id int)", "SAVEPOINT s", "INSERT INTO {t} VALUES (0)",
                       "ROLLBACK TO s", "CHECKPOINT", "COPY {t} FROM '{ids}'"]),
    ("toast", [], ["CREATE TABLE {t} (id int, v text)", "INSERT INTO {t} VALUES (0, " + TOASTED + ")",
                   "CHECKPOINT", "COPY {t} FROM '{wide}'"]),
    ("toast_plain_first", [], ["CREATE TABLE {t} (id int, v text)", "INSERT INTO {t} VALUES (0, 'short')",
                               "CHECKPOINT", "COPY {t} FROM '{wide}'"]),
    ("copy_only", [], ["CREATE TABLE {t} (id int PRIMARY KEY, v text)", "CHECKPOINT", "COPY {t} FROM '{wide}'"]),
]

# In-place truncations of tables with an index and a TOAST table.
TRUNCATE_CASES = [
    ("created", [], ["CREATE TABLE {t} (id int PRIMARY KEY, v text)", "CHECKPOINT", "TRUNCATE {t}"]),
    ("created_rows", [], ["CREATE TABLE {t} (id int PRIMARY KEY, v text)",
                          "INSERT INTO {t} VALUES (1, " + TOASTED + ")", "TRUNCATE {t}", "CHECKPOINT",
                          "INSERT INTO {t} VALUES (2, 'b')"]),
    ("twice", ["CREATE TABLE {t} (id int PRIMARY KEY, v text)", "INSERT INTO {t} VALUES (1, " + TOASTED + ")"],
     ["TRUNCATE {t}", "CHECKPOINT", "TRUNCATE {t}"]),
    ("released_savepoint", ["CREATE TABLE {t} (id int PRIMARY KEY, v text)", "INSERT INTO {t} VALUES (1, 'a')"],
     ["SAVEPOINT s", "TRUNCATE {t}", "CHECKPOINT", "TRUNCATE {t}", "RELEASE s"]),
    ("savepoint_after", ["CREATE TABLE {t} (id int PRIMARY KEY, v text)", "INSERT INTO {t} VALUES (1, 'a')"],
     ["TRUNCATE {t}", "SAVEPOINT s", "TRUNCATE {t}", "RELEASE s", "CHECKPOINT", "TRUNCATE {t}"]),
]

WAL_LEVELS = ["minimal", "archive", "hot_standby"]


def write_files(work):
    """The two COPY sources, readable by the server."""
    ids = os.path.join(work, "ids.csv")
    wide = os.path.join(work, "wide.csv")
    with open(ids, "w") as f:
        f.writelines("%d\n" % i for i in range(1, 1001))
    rnd = random.Random(142)
    with open(wide, "w") as f:
        for i in range(1, 202):
            f.write("%d\t%s\n" % (i, "".join(rnd.choice("0123456789abcdef") for _ in range(6000))))
    for p in (ids, wide):
        os.chmod(p, 0o644)
    return ids, wide


def run_ok(conn, sql, what):
    r = run(conn, sql)
    check(r.error is None, "%s: %s: %r" % (what, sql, r))
    return r


def split_at_checkpoint(steps):
    """The steps before the checkpoint and those after it."""
    at = steps.index("CHECKPOINT")
    return steps[:at], steps[at + 1:]


def run_steps(conn, table, steps, files):
    ids, wide = files
    for sql in steps:
        run_ok(conn, sql.format(t=table, ids=ids, wide=wide), table)


def has_text(conn, table):
    return bool(run(conn, "SELECT 1 FROM vq_attribute WHERE attrelid = '%s'::regclass AND attname = 'v'"
                    % table).rows)


def picture(conn, table):
    """Count, sum of ids and total text length: through the table, and through its index when it has one."""
    has_v = has_text(conn, table)
    sums = "count(*), sum(id)" + (", sum(length(v))" if has_v else "")
    modify_server.ok(conn, "SET enable_indexscan = off; SET enable_bitmapscan = off")
    seq = run(conn, "SELECT %s FROM %s" % (sums, table))
    modify_server.ok(conn, "RESET ALL")
    has_index = run(conn, "SELECT 1 FROM vq_index WHERE indrelid = '%s'::regclass" % table).rows
    by_index = None
    if has_index:
        modify_server.ok(conn, "SET enable_seqscan = off; SET enable_bitmapscan = off")
        by_index = run(conn, "SELECT %s FROM %s WHERE id > -1" % (sums, table))
        modify_server.ok(conn, "RESET ALL")
    return (seq.error or seq.rows), (by_index.error or by_index.rows) if by_index else None


def level_round(work, level, files):
    srv = vs.Server(work, "wal_" + level, conf_lines=["wal_level = " + level, "autovacuum = off",
                                                          "checkpoint_segments = 256", "checkpoint_timeout = 3600"]).start()
    try:
        main = srv.connect()
        other = srv.connect()
        run_ok(main, "CHECKPOINT", level)
        # A checkpoint after a commit would make that table durable whatever was logged:
        # the cases with one run side by side, each open across the one checkpoint, and
        # those without run after it.
        tables = []
        open_cases = []
        for kind, cases in (("r", LOAD_CASES), ("x", TRUNCATE_CASES)):
            for name, setup, steps in cases:
                table = "%s_%s_ck" % (kind, name)
                first, rest = split_at_checkpoint(steps)
                run_steps(main, table, setup, files)
                conn = srv.connect()
                run_ok(conn, "BEGIN", table)
                run_steps(conn, table, first, files)
                open_cases.append((conn, table, rest))
                tables.append(table)
        run_ok(other, "CHECKPOINT", level)
        for conn, table, rest in open_cases:
            run_steps(conn, table, rest + ["COMMIT"], files)
            conn.close()
        for kind, cases in (("r", LOAD_CASES), ("x", TRUNCATE_CASES)):
            for name, setup, steps in cases:
                table = "%s_%s" % (kind, name)
                first, rest = split_at_checkpoint(steps)
                run_steps(main, table, setup, files)
                run_steps(main, table, ["BEGIN"] + first + rest + ["COMMIT"], files)
                tables.append(table)
        before = {t: picture(main, t) for t in tables}
        for t, (seq, by_index) in before.items():
            check(by_index is None or by_index == seq, "%s before the kill: index %r, table %r" % (t, by_index, seq))
        kill_every_process(srv)
        srv.start()
        conn = srv.connect()
        for t in tables:
            seq, by_index = picture(conn, t)
            check(seq == before[t][0], "wal_level %s, %s after the crash: %r, before it %r"
                  % (level, t, seq, before[t][0]))
            check(by_index is None or by_index == seq, "wal_level %s, %s after the crash: index %r, table %r"
                  % (level, t, by_index, seq))
            r = run(conn, "INSERT INTO %s VALUES (1000001, %s)" % (t, TOASTED) if has_text(conn, t) else
                    "INSERT INTO %s (id) VALUES (1000001)" % t)
            check(r.error is None, "wal_level %s, %s: an insert after the crash: %r" % (level, t, r))
            r = run(conn, "SELECT count(*) FROM %s WHERE id = 1000001" % t)
            check(r.rows == [["1"]], "wal_level %s, %s: the row inserted after the crash: %r" % (level, t, r))
        conn.close()
    finally:
        srv.stop()


def main():
    def body(work):
        files = write_files(work)
        for level in WAL_LEVELS:
            level_round(work, level, files)

    return vs.run_in_work_dir("crash after loads into new files", body)


if __name__ == "__main__":
    sys.exit(main())
