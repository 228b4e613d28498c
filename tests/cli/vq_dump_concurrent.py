"""vq_dump while another session changes what it dumps, over TCP against a
real server (`vortaq -D <cluster> -p <port>` on a copy of the run's test
cluster).

    python3 tests/cli/vq_dump_concurrent.py BUILD_DIR

The races are made, not waited for: a second session holds an ACCESS
EXCLUSIVE lock on the dumped table with its change not yet committed, the
dump takes its snapshot and waits at its lock step (seen in the lock
table), and only then does the second session commit.

- A table truncated or rewritten in between (TRUNCATE, ADD COLUMN with a
  default, ALTER COLUMN TYPE) would be dumped empty under the old
  snapshot: the dump fails, exit 1, naming the table.  A dump that writes
  none of its rows (-s, --exclude-table-data, sections without the data)
  dumps its definition, exit 0.  A change that keeps
  the table's file (an INSERT under the same lock) still dumps, exit 0,
  with the rows of the snapshot.
- A role dropped in between leaves its grant on a function (read after the
  locks) as the role's number: the grant is left out with a warning naming
  it, and the dump restores without an error.
- vq_dumpall: a role created after it read the roles (while an earlier
  database's dump waits for a lock) and granted something in a later
  database is not created by the script, so its grant is left out with a
  warning.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import dump_server_run  # noqa: E402
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = dump_server_run.check


def ok(conn, text):
    messages = vqmaster_server.run_query(conn, text)
    errors = [m for m in messages if m[0] == "E"]
    check(not errors, "%s: %r" % (text, errors))


def dump_waiting_on(w, holder, table, change, *args):
    """Runs vq_dump of src while holder's transaction (its change, with table
    locked) is open; commits it once the dump waits for the table's lock.
    The dump's status, standard output and standard error."""
    ok(holder, "BEGIN")
    ok(holder, "LOCK TABLE %s IN ACCESS EXCLUSIVE MODE" % table)
    ok(holder, change)
    p = subprocess.Popen([dump_server_run.DUMP] + w.connection() + list(args) + ["src"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    waited = vqmaster_server.wait_for(
        lambda: w.sql("src", "SELECT count(*) FROM vq_lock_status() WHERE NOT granted "
                             "AND relation = '%s'::regclass" % table).strip() == "1")
    check(waited, "the dump waits for the lock of %s" % table)
    ok(holder, "COMMIT")
    out, err = p.communicate(timeout=wire.scaled(300))
    return p.returncode, out.decode(), err.decode()


def rewrite_cases(w, holder):
    truncate = "TRUNCATE ledger; INSERT INTO ledger VALUES (500)"
    # the change, the dump's options, and what the dump does: fail, hold the snapshot's rows, or the definition alone
    changes = [
        (truncate, ["-t", "ledger"], "fails"),
        ("ALTER TABLE ledger ADD COLUMN extra integer DEFAULT 7", ["-t", "ledger"], "fails"),
        ("ALTER TABLE ledger ALTER COLUMN id TYPE bigint", ["-t", "ledger"], "fails"),
        ("INSERT INTO ledger VALUES (600)", ["-t", "ledger"], "rows"),
        # Dumps that write none of the table's rows have nothing to fail for.
        (truncate, ["-s"], "definition"),
        (truncate, ["-s", "-t", "ledger"], "definition"),
        (truncate, ["--exclude-table-data=ledger"], "definition"),
        (truncate, ["--section=pre-data", "--section=post-data"], "definition"),
    ]
    for change, args, outcome in changes:
        w.script("src", "DROP TABLE IF EXISTS ledger; CREATE TABLE ledger (id integer); "
                        "INSERT INTO ledger SELECT generate_series(1, 100);")
        rc, out, err = dump_waiting_on(w, holder, "ledger", change, *args)
        if outcome == "fails":
            check(rc == 1 and 'table "public.ledger" was rewritten or truncated' in err and out == "",
                  "%s: the dump fails naming the table: %d %r" % (change, rc, err))
        elif outcome == "definition":
            check(rc == 0 and err == "" and "CREATE TABLE ledger" in out and "COPY ledger" not in out,
                  "%s, %r: the definition without rows: %d %r" % (change, args, rc, err))
        else:
            lines = out[out.find("COPY ledger"):].split("\n")
            rows = lines[1:lines.index("\\.")] if "\\." in lines else []
            check(rc == 0 and err == "" and len(rows) == 100 and "600" not in rows,
                  "%s: the dump holds the snapshot's rows: %d %r %r" % (change, rc, err, rows[-3:]))


def dropped_role_case(w, holder):
    w.script("src", "CREATE ROLE gone_role; CREATE FUNCTION answer() RETURNS integer LANGUAGE sql AS 'SELECT 42'; "
                    "GRANT EXECUTE ON FUNCTION answer() TO gone_role; "
                    "GRANT EXECUTE ON FUNCTION answer() TO %s;" % dump_server_run.USER)
    number = w.sql("src", "SELECT oid FROM vq_roles WHERE rolname = 'gone_role'").strip()
    rc, out, err = dump_waiting_on(w, holder, "ledger",
                                   "REVOKE ALL ON FUNCTION answer() FROM gone_role; DROP ROLE gone_role")
    check(rc == 0 and ('privileges on FUNCTION answer() for role "%s" left out' % number) in err
          and ('"%s"' % number) not in out and number + ";" not in out,
          "the grant to the dropped role is left out with a warning: %d %r" % (rc, err))
    check("CREATE FUNCTION answer()" in out and "GRANT ALL ON FUNCTION answer() TO PUBLIC;" in out,
          "the function and its other grants are dumped: %r" % out[-600:])
    w.sql("template1", "CREATE DATABASE copy_of_src")
    w.script("copy_of_src", out)
    check(w.sql("copy_of_src", "SELECT answer()").strip() == "42", "the dump restores")


def dumpall_new_role_case(w):
    """vq_dumpall reads the roles first; a role created while it dumps an
    earlier database and granted something in a later one is not in the
    script: its grant is left out with a warning, the rest is dumped."""
    w.sql("template1", "CREATE DATABASE aa_hold")
    w.sql("template1", "CREATE DATABASE ab_grant")
    w.script("aa_hold", "CREATE TABLE held (id integer);")
    w.script("ab_grant", "CREATE ROLE stay_role; CREATE TABLE granted (id integer); GRANT SELECT ON granted TO stay_role;")
    holder = w.srv.connect(db="aa_hold")
    ok(holder, "BEGIN")
    ok(holder, "LOCK TABLE held IN ACCESS EXCLUSIVE MODE")
    dumpall = os.path.join(os.path.dirname(dump_server_run.DUMP), "vq_dumpall")
    p = subprocess.Popen([dumpall] + w.connection(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    waited = vqmaster_server.wait_for(
        lambda: w.sql("aa_hold", "SELECT count(*) FROM vq_lock_status() WHERE NOT granted "
                                 "AND relation = 'held'::regclass").strip() == "1")
    check(waited, "vq_dumpall's dump of aa_hold waits for the lock")
    w.script("ab_grant", "CREATE ROLE churn_3; GRANT SELECT ON granted TO churn_3;")
    ok(holder, "COMMIT")
    out, err = p.communicate(timeout=wire.scaled(300))
    out, err = out.decode(), err.decode()
    holder.close()
    check(p.returncode == 0 and 'privileges on TABLE granted for role "churn_3" left out' in err,
          "the grant to the new role is left out with a warning: %d %r" % (p.returncode, err))
    check("churn_3" not in out, "the script names the role it does not create: %r"
          % [l for l in out.split("\n") if "churn_3" in l])
    check("CREATE TABLE granted" in out and "GRANT SELECT ON TABLE granted TO stay_role;" in out,
          "the table and its other grant are dumped: %r" % [l for l in out.split("\n") if "granted" in l])
    check(not [f for f in os.listdir(os.environ.get("TMPDIR") or "/tmp") if f.startswith("vq_dumpall_roles.")
               and os.stat(os.path.join(os.environ.get("TMPDIR") or "/tmp", f)).st_mtime >= START],
          "vq_dumpall left its role list behind")


START = __import__("time").time() - 1


def cases(w):
    w.sql("template1", "CREATE DATABASE src")
    holder = w.srv.connect(db="src")
    rewrite_cases(w, holder)
    dropped_role_case(w, holder)
    holder.close()
    dumpall_new_role_case(w)


dump_server_run.main("vq_dump_concurrent_", cases)
