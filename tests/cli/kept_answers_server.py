"""Each kept answer of the kept answers' table (utils/kept_answers.h) hears
the changes its row names, and only those, on a real server with two
sessions: for each case session B changes a catalog row (or a setting of
its own), session A runs its next statement, and the test plug-in's
vq_test_kept_answer_forgets(name) tells how often A's process told each
kept answer to forget what it kept.  Every kept answer that depends on the
change must have been told (it is asked again at its next use); the one the
case names as independent must not.  First, a fresh session's first
statement finds that its process ran every row's routines as it started,
before any cache existed, and lived on.

    python3 tests/cli/kept_answers_server.py BUILD_DIR

Run as root, the server runs as VQ_TEST_USER.  Exits 1 when any check
failed.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server as vs  # noqa: E402
from modify_server import ok, run  # noqa: E402

check = vs.check
PLUGIN_PATH = "%s:%s" % (os.path.join(vs.BUILD, "lib", "vortaq"), os.path.join(vs.BUILD, "tests", "lib"))

SETUP = [
    "CREATE FUNCTION vq_test_kept_answer_forgets(text) RETURNS int8 AS 'vq_test_plugin', "
    "'vq_test_kept_answer_forgets' LANGUAGE c STRICT",
    "CREATE FUNCTION kept_f(int) RETURNS int AS 'select $1 + 1' LANGUAGE sql VOLATILE",
    "CREATE OPERATOR FAMILY kept_fam USING btree",
    "CREATE TYPE kept_c AS (x int)",
    "CREATE TABLE kept_tab (a int)",
    "CREATE ROLE kept_role",
    "CREATE ROLE kept_other",
    "CREATE FUNCTION kept_evf() RETURNS event_trigger AS 'vq_test_plugin', 'event_refuser' LANGUAGE c",
]

# Every kept answer whose row has catalog caches or the relation cache.
TOLD_BY_CALLBACKS = [
    "plans by relations and functions", "plans by schemas and operators", "type cache records", "type rows",
    "debug printer lookups", "coercion pathways", "operator lookups", "text search parsers",
    "text search dictionaries", "text search configurations", "column options", "event triggers",
    "tablespace options", "base search path", "b-tree proof operators", "role memberships",
    "superuser of the last role", "foreign key constraint facts", "operator family memberships",
    "operator rows", "relations with statistics", "function planning facts", "folded function facts",
]

# name, the change made in session B, the kept answers told, those kept
CASES = [
    ("ALTER FUNCTION ... IMMUTABLE", "ALTER FUNCTION kept_f(int) IMMUTABLE",
     ["function planning facts", "folded function facts", "plans by relations and functions",
      "debug printer lookups"], ["tablespace options", "operator rows"]),
    ("ALTER OPERATOR FAMILY", "ALTER OPERATOR FAMILY kept_fam USING btree ADD OPERATOR 1 < (int4, int4)",
     ["operator family memberships", "b-tree proof operators", "plans by schemas and operators"],
     ["type rows", "function planning facts"]),
    ("ALTER TYPE", "ALTER TYPE kept_c OWNER TO kept_role",
     ["type rows", "coercion pathways", "debug printer lookups"], ["role memberships", "event triggers"]),
    ("SET search_path", "SET search_path = kept_nowhere, public", [], TOLD_BY_CALLBACKS),
    ("SET ROLE", "SET ROLE kept_role", [], TOLD_BY_CALLBACKS),
    ("RESET ROLE", "RESET ROLE", [], TOLD_BY_CALLBACKS),
    ("ALTER TABLE ... SET (options)", "ALTER TABLE kept_tab SET (fillfactor = 70)",
     ["plans by relations and functions", "type cache records", "debug printer lookups"],
     ["text search parsers", "column options"]),
    ("ALTER TABLE ... ALTER COLUMN ... SET (options)", "ALTER TABLE kept_tab ALTER COLUMN a SET (n_distinct = 5)",
     ["column options", "plans by relations and functions"], ["event triggers", "tablespace options"]),
    ("CREATE TEXT SEARCH CONFIGURATION", "CREATE TEXT SEARCH CONFIGURATION kept_cfg (PARSER = default)",
     ["text search configurations"], ["text search parsers", "text search dictionaries"]),
    ("DROP TEXT SEARCH CONFIGURATION", "DROP TEXT SEARCH CONFIGURATION kept_cfg",
     ["text search configurations"], ["text search parsers", "tablespace options"]),
    ("CREATE TEXT SEARCH DICTIONARY", "CREATE TEXT SEARCH DICTIONARY kept_dict (TEMPLATE = simple)",
     ["text search dictionaries"], ["text search configurations", "text search parsers"]),
    ("DROP TEXT SEARCH DICTIONARY", "DROP TEXT SEARCH DICTIONARY kept_dict",
     ["text search dictionaries"], ["text search configurations", "column options"]),
    ("ALTER TABLESPACE options", "ALTER TABLESPACE vq_default SET (random_page_cost = 2)",
     ["tablespace options"], ["text search parsers", "type rows"]),
    ("CREATE EVENT TRIGGER",
     "CREATE EVENT TRIGGER kept_ev ON ddl_command_start WHEN tag IN ('CREATE TABLE') EXECUTE PROCEDURE kept_evf()",
     ["event triggers"], ["role memberships", "tablespace options"]),
    ("DROP EVENT TRIGGER", "DROP EVENT TRIGGER kept_ev", ["event triggers"], ["column options", "type rows"]),
    ("GRANT role", "GRANT kept_role TO kept_other", ["role memberships"],
     ["superuser of the last role", "event triggers"]),
    ("REVOKE role", "REVOKE kept_role FROM kept_other", ["role memberships"],
     ["superuser of the last role", "tablespace options"]),
    ("GRANT ON TABLE", "GRANT SELECT ON kept_tab TO kept_role", ["plans by relations and functions"],
     ["role memberships", "event triggers"]),
    ("REVOKE ON TABLE", "REVOKE SELECT ON kept_tab FROM kept_role", ["plans by relations and functions"],
     ["role memberships", "superuser of the last role"]),
    ("ALTER ROLE SUPERUSER", "ALTER ROLE kept_role SUPERUSER", ["superuser of the last role"],
     ["role memberships", "event triggers"]),
]


def forget_counts(conn, names):
    """The forget counts of the kept answers, read by one statement of the session."""
    sql = "SELECT " + ", ".join("vq_test_kept_answer_forgets('%s')" % n for n in names)
    r = run(conn, sql)
    check(r.error is None and len(r.rows) == 1, "reading the forget counts: %r" % (r,))
    if r.error is not None or len(r.rows) != 1:
        return None
    return dict(zip(names, (int(v) for v in r.rows[0])))


def case(a, b, name, change, told, kept):
    names = sorted(set(told) | set(kept))
    # A statement first, so that A has applied everything before the case.
    ok(a, "SELECT 1")
    before = forget_counts(a, names)
    r = run(b, change)
    check(r.error is None, "%s: %r" % (name, r.error))
    if r.error is not None or before is None:
        return
    # A's next statement applies what B's commit sent.
    ok(a, "SELECT 1")
    after = forget_counts(a, names)
    if after is None:
        return
    for n in told:
        check(after[n] > before[n], "%s: kept answer \"%s\" was not told (%d, %d)" % (name, n, before[n], after[n]))
    for n in kept:
        check(after[n] == before[n], "%s: kept answer \"%s\" was told (%d, %d)" % (name, n, before[n], after[n]))


def main():
    def body(work):
        srv = None
        try:
            srv = vs.Server(work, "main", extra_args=["-c", "dynamic_library_path=" + PLUGIN_PATH,
                                                      "-c", "autovacuum=off"]).start()
            if vs.failures:
                return
            b = srv.connect()
            for sql in SETUP:
                ok(b, sql)
            # A fresh process ran every row's routines at its start, before any cache existed.
            fresh = srv.connect()
            at_start = forget_counts(fresh, TOLD_BY_CALLBACKS)
            if at_start is not None:
                for n in TOLD_BY_CALLBACKS:
                    check(at_start[n] >= 1, "kept answer \"%s\" was not run at the start of the process" % n)
            ok(fresh, "SELECT 1")
            fresh.close()
            a = srv.connect()
            # An unknown name is refused: the counts read are the table's rows'.
            r = run(a, "SELECT vq_test_kept_answer_forgets('no such answer')")
            check(r.error is not None and r.error.get("M") == 'no kept answer "no such answer"',
                  "an unknown kept answer: %r" % (r,))
            for name, change, told, kept in CASES:
                case(a, b, name, change, told, kept)
            a.close()
            b.close()
        finally:
            if srv is not None:
                srv.stop()

    return vs.run_in_work_dir("kept answers told of the changes their rows name", body)


if __name__ == "__main__":
    sys.exit(main())
