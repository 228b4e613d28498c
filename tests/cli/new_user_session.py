"""A new user's session end to end, on a cluster made by vq_mkcluster and a
server reached over loopback TCP.  Through vqterm the session makes a schema
with a foreign key, a trigger written in serpent3, a GIN index on an array
column, a GiST index on a range column, a view, a large object and a
prepared transaction; the answers of a set of queries (those that can use an
index run with enable_seqscan off, and their plans must name the index) are
recorded.  Then:
- vq_dump (custom format) of the database and vq_restore into a new one give
  the same answers;
- a standby made from a base backup of the server streams from it and
  answers a read-only query with the latest committed row;
- the server stopped, vq_upgrade moves the cluster into a new one made by
  vq_mkcluster, and the new server gives the same answers.

    python3 tests/cli/new_user_session.py BUILD_DIR

Run as root, the programs run as VQ_TEST_USER.  Exits 1 when a check failed.
"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vq_upgrade as vu  # noqa: E402
import vq_upgrade_run as vr  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import standby_server as ss  # noqa: E402
import wire  # noqa: E402

BIN = vu.BIN
USER = vu.USER
DB = "shop"
check = vs.check

CONF = ["wal_level = hot_standby", "max_wal_senders = 4", "hot_standby = on",
        "max_prepared_transactions = 4", "autovacuum = off"]
HBA = "host replication all 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 trust\n"

SESSION = r"""
CREATE FUNCTION serpent3_call_handler() RETURNS language_handler AS 'serpent3' LANGUAGE c;
CREATE FUNCTION serpent3_inline_handler(internal) RETURNS void AS 'serpent3' LANGUAGE c STRICT;
CREATE FUNCTION serpent3_validator(oid) RETURNS void AS 'serpent3' LANGUAGE c STRICT;
CREATE LANGUAGE serpent3 HANDLER serpent3_call_handler INLINE serpent3_inline_handler
    VALIDATOR serpent3_validator;
CREATE SCHEMA shop;
CREATE TABLE shop.customer (id int PRIMARY KEY, name text NOT NULL);
CREATE TABLE shop.orders (id int PRIMARY KEY, customer int NOT NULL REFERENCES shop.customer (id),
                          tags text[], during int4range, label text);
CREATE FUNCTION shop.label_order() RETURNS trigger AS $$
TD['new']['label'] = 'order-%d' % TD['new']['id']
return 'MODIFY'
$$ LANGUAGE serpent3;
CREATE TRIGGER label_order BEFORE INSERT ON shop.orders FOR EACH ROW EXECUTE PROCEDURE shop.label_order();
INSERT INTO shop.customer SELECT g, 'customer ' || g FROM generate_series(1, 50) g;
INSERT INTO shop.orders (id, customer, tags, during)
    SELECT g, 1 + g % 50, ARRAY['t' || (g % 7), 'u' || (g % 11)], int4range(g, g + 1 + g % 5)
    FROM generate_series(1, 2000) g;
CREATE INDEX orders_tags ON shop.orders USING gin (tags);
CREATE INDEX orders_during ON shop.orders USING gist (during);
CREATE VIEW shop.big_customers AS
    SELECT c.name, count(*) AS n FROM shop.customer c JOIN shop.orders o ON o.customer = c.id
    WHERE o.tags @> ARRAY['t3'] GROUP BY c.name;
BEGIN;
SELECT lo_create(4242);
SELECT lowrite(lo_open(4242, 131072), 'a large object'::bytea);
COMMIT;
ANALYZE;
BEGIN;
INSERT INTO shop.orders (id, customer, tags, during) VALUES (3000, 2, ARRAY['prepared'], int4range(1, 2));
PREPARE TRANSACTION 'pending order';
"""

# What must read the same everywhere: (query, whether it must use an index named in its plan).
PROBES = [
    ("SELECT count(*), min(id), max(id) FROM shop.orders WHERE tags @> ARRAY['t3', 'u5']", "orders_tags"),
    ("SELECT count(*), sum(id) FROM shop.orders WHERE during && int4range(100, 110)", "orders_during"),
    ("SELECT name, n FROM shop.big_customers ORDER BY n DESC, name LIMIT 3", None),
    ("SELECT label FROM shop.orders WHERE id IN (7, 3000) ORDER BY id", None),
    ("SELECT count(*) FROM shop.orders o LEFT JOIN shop.customer c ON c.id = o.customer WHERE c.id IS NULL",
     None),
    ("SELECT encode(loread(lo_open(4242, 262144), 100), 'escape')", None),
]


def term(port, db, args):
    return vu.run([os.path.join(BIN, "vqterm"), "-X", "-q", "-h", "127.0.0.1", "-p", str(port), "-U", USER,
                   "-d", db] + args, "/")


def sql(port, db, text):
    rc, out, err = term(port, db, ["-A", "-t", "-c", text])
    check(rc == 0 and "ERROR" not in err, "vqterm %s %r: %d %s" % (db, text, rc, err))
    return out


class Cluster(vr.Cluster):
    """A cluster made by vq_mkcluster, with conf added and vq_hba.conf replaced; vq_ctl runs its server."""

    def __init__(self, work, name, conf=()):
        super().__init__(work, name)
        self.log = os.path.join(work, name + ".log")
        with open(os.path.join(self.dir, "vortaq.conf"), "a") as f:
            f.write("".join(line + "\n" for line in conf))
        with open(os.path.join(self.dir, "vq_hba.conf"), "w") as f:
            f.write(HBA)


def answers(port, db):
    """Each probe's answer; checks the plan of each probe that must use an index."""
    got = []
    for query, index in PROBES:
        if index:
            plan = sql(port, db, "SET enable_seqscan = off; EXPLAIN " + query)
            check(index in plan, "%s on port %d: the plan of %r does not use %s:\n%s" % (db, port, query, index,
                                                                                        plan))
            got.append(sql(port, db, "SET enable_seqscan = off; " + query))
        else:
            got.append(sql(port, db, query))
    return got


def session(old):
    script = os.path.join(os.path.dirname(old.dir), "session.sql")
    with open(script, "w") as f:
        f.write(SESSION)
    os.chmod(script, 0o644)
    check(sql(old.port, "vortaq", "CREATE DATABASE " + DB) == "", "CREATE DATABASE")
    rc, out, err = term(old.port, DB, ["-v", "ON_ERROR_STOP=1", "-f", script])
    check(rc == 0 and "ERROR" not in err, "the session: %d %s %s" % (rc, out, err))
    # A session of its own puts a null array and a null range into the indexes
    # (the GiST insertion looks the range type up in the catalog under its page
    # lock), then the foreign key refuses a row; then the prepared transaction.
    check(sql(old.port, DB, "INSERT INTO shop.orders (id, customer) VALUES (2001, 4) RETURNING label")
          == "order-2001\n", "a row without array and range")
    rc, out, err = term(old.port, DB, ["-c", "INSERT INTO shop.orders (id, customer) VALUES (9999, 999)"])
    check(rc != 0 and "violates foreign key constraint" in err, "the foreign key: %d %r" % (rc, err))
    check(sql(old.port, DB, "SELECT gid, database FROM vq_prepared_xacts") == "pending order|%s\n" % DB,
          "the prepared transaction is not listed")
    check(sql(old.port, DB, "SELECT count(*) FROM shop.orders WHERE id = 3000") == "0\n",
          "the prepared transaction's row shows before its commit")
    sql(old.port, DB, "COMMIT PREPARED 'pending order'")
    got = answers(old.port, DB)
    check(got[3] == "order-7\norder-3000\n", "the trigger's labels: %r" % got[3])
    check(got[5] == "a large object\n", "the large object: %r" % got[5])
    check(got[0].split("|")[0] not in ("", "0"), "no row for the GIN query: %r" % got[0])
    return got


def dump_restore(old, expected, work):
    archive = os.path.join(work, "shop.dump")
    rc, out, err = vu.run([os.path.join(BIN, "vq_dump"), "-h", "127.0.0.1", "-p", str(old.port), "-U", USER,
                           "-Fc", "-f", archive, DB], work)
    check(rc == 0 and os.path.getsize(archive) > 0, "vq_dump: %d %s" % (rc, err))
    sql(old.port, "vortaq", "CREATE DATABASE restored")
    rc, out, err = vu.run([os.path.join(BIN, "vq_restore"), "-h", "127.0.0.1", "-p", str(old.port), "-U", USER,
                           "-d", "restored", "--exit-on-error", archive], work)
    check(rc == 0, "vq_restore: %d %s" % (rc, err))
    sql(old.port, "restored", "ANALYZE")
    got = answers(old.port, "restored")
    check(got == expected, "after the restore: %r, not %r" % (got, expected))


def standby_case(old, work):
    primary = ss.own_server(work, "primary", old.dir)
    primary.port = old.port
    standby = ss.make_standby(work, primary, "newuser")
    try:
        standby.start(wait_ready=False)
        check(standby.wait_log("database system is ready to accept read only connections", 1, 90),
              "the standby does not admit sessions: %s" % standby.log_tail())
        sql(old.port, DB, "INSERT INTO shop.customer VALUES (51, 'latest')")
        want = "latest\n"
        check(vs.wait_for(lambda: sql(standby.port, DB, "SELECT name FROM shop.customer WHERE id = 51") == want,
                          60),
              "the standby does not show the latest row: %s" % standby.log_tail())
        check(sql(standby.port, DB, "SELECT vq_is_in_recovery()") == "t\n", "the standby is not in recovery")
        rc, out, err = term(standby.port, DB, ["-c", "DELETE FROM shop.customer WHERE id = 51"])
        check(rc != 0 and "read-only transaction" in err, "a write on the standby: %d %r" % (rc, err))
    finally:
        standby.stop()
    sql(old.port, DB, "DELETE FROM shop.customer WHERE id = 51")


def upgrade_case(old, expected, work):
    new = Cluster(work, "new")
    old.stop()
    cwd = vu.run_dir(work, "run")
    rc, out, err = vu.upgrade(["-d", old.dir, "-D", new.dir, "-b", BIN, "-B", BIN, "-u", USER,
                               "-p", str(old.port), "-P", str(new.port)], cwd)
    check(rc == 0 and "\nUpgrade Complete\n" in out, "vq_upgrade: %d %r %r" % (rc, out, err))
    if rc != 0:
        return
    try:
        new.start()
        sql(new.port, DB, "ANALYZE")
        got = answers(new.port, DB)
        check(got == expected, "after the upgrade: %r, not %r" % (got, expected))
        check(answers(new.port, "restored") == expected, "the restored database after the upgrade")
        rc, out, err = term(new.port, DB, ["-c", "INSERT INTO shop.orders (id, customer) VALUES (9999, 999)"])
        check(rc != 0 and "violates foreign key constraint" in err, "the foreign key after the upgrade: %r" % err)
        check(sql(new.port, DB, "INSERT INTO shop.orders (id, customer) VALUES (4000, 3) RETURNING label")
              == "order-4000\n", "the trigger after the upgrade")
    finally:
        new.stop()


def main():
    work = tempfile.mkdtemp(prefix="vq_new_user_")
    os.chmod(work, 0o755)
    vu.give(work)
    old = Cluster(work, "old", CONF)
    try:
        if old.start():
            expected = session(old)
            dump_restore(old, expected, work)
            standby_case(old, work)
            upgrade_case(old, expected, work)
    finally:
        old.stop("immediate")
        if vs.failures == 0:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("work directory kept: " + work, file=sys.stderr)
            wire.keep_logs(work, copy=False)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("new user session: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
