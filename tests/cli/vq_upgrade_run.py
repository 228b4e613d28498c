"""Whole upgrades by vq_upgrade end to end: an old cluster made by
vq_mkcluster and filled through vqterm (two databases, a table with TOAST
data and an index, a sequence, an enum, a large object, a role with a
password and a PL/vqSQL function of that role's) is upgraded into a fresh cluster in copy mode with two jobs and in
link mode, and one run is killed during the schema restore.

    python3 tests/cli/vq_upgrade_run.py BUILD_DIR

Every program comes from the build's program directory; the servers run on
loopback ports as VQ_TEST_USER when we are root.  After an upgrade the new
cluster's vq_dumpall equals the old one's, its rows, sequence position,
enum OIDs and large object are the old ones, and every relation file of the
old cluster is there under its new file number.
"""

import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vq_upgrade as vu  # noqa: E402
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

BIN = vu.BIN
check = vqmaster_server.check
USER = vu.USER

SETUP = """
CREATE ROLE alice LOGIN PASSWORD 'secret';
CREATE DATABASE second;
CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');
CREATE TABLE t (id int PRIMARY KEY, body text, m mood);
INSERT INTO t SELECT g, repeat('x', 5000) || g, 'happy' FROM generate_series(1, 300) g;
DELETE FROM t WHERE id % 10 = 0;
VACUUM t;
CREATE INDEX t_body ON t (body);
CREATE SEQUENCE s;
SELECT nextval('s') FROM generate_series(1, 5);
SELECT lo_create(4242);
SET ROLE alice;
DO $$ BEGIN RAISE NOTICE 'PL/vqSQL is there'; END $$;
CREATE FUNCTION plus(a int) RETURNS int AS $$ BEGIN RETURN a + 1; END $$ LANGUAGE plvqsql;
RESET ROLE;
"""

# What must read the same from both clusters (database, query).
PROBES = [
    ("vortaq", "SELECT count(*), sum(length(body)), sum(id), min(m::text) FROM t"),
    ("vortaq", "SELECT count(*) FROM t WHERE body = repeat('x', 5000) || '77'"),
    ("vortaq", "SELECT oid, enumlabel FROM vq_enum ORDER BY oid"),
    ("vortaq", "SELECT last_value, is_called FROM s"),
    ("vortaq", "SELECT plus(41)"),
    ("vortaq", "SELECT oid FROM vq_largeobject_metadata"),
    ("vortaq", "SELECT count(*) FROM vq_largeobject WHERE loid = 4242"),
    ("second", "SELECT a FROM u ORDER BY a"),
    ("template1", "SELECT rolname, rolpassword FROM vq_authid WHERE rolname = 'alice'"),
]


def ctl(d, args):
    return vu.run([os.path.join(BIN, "vq_ctl"), "-D", d, "-w", "-t", str(wire.scaled(120))] + args,
                  os.path.dirname(d))


def sql(port, db, text):
    rc, out, err = vu.run([os.path.join(BIN, "vqterm"), "-X", "-q", "-A", "-t", "-p", str(port), "-U", USER,
                           "-d", db, "-c", text], "/")
    check(rc == 0 and "ERROR" not in err, "vqterm %s %r: %s" % (db, text, err))
    return out


class Cluster:
    def __init__(self, work, name):
        self.work = work
        self.dir = vu.make_cluster(work, name)
        self.port = wire.free_port()
        self.log = os.path.join(work, "logs", name + ".log")

    def start(self):
        rc, o, e = ctl(self.dir, ["-o", "-p %d" % self.port, "-l", self.log, "start"])
        return check(rc == 0, "start %s: %r %r" % (self.dir, o, e))

    def stop(self, mode="fast"):
        if os.path.exists(os.path.join(self.dir, "vqmaster.pid")):
            ctl(self.dir, ["-m", mode, "stop"])

    def relations(self, db):
        """(oid, filenode) of every user relation and its TOAST table and index."""
        rows = sql(self.port, db, "SELECT c.oid, c.relfilenode FROM vq_class c JOIN vq_namespace n "
                   "ON c.relnamespace = n.oid WHERE c.oid >= 16384 AND n.nspname NOT LIKE 'vq_temp%' "
                   "AND c.relkind IN ('r', 'i', 'S', 't') ORDER BY 1")
        return dict(tuple(int(x) for x in line.split("|")) for line in rows.splitlines() if line)

    def database_oid(self, db):
        return int(sql(self.port, "template1", "SELECT oid FROM vq_database WHERE datname = '%s'" % db))


def fill(old):
    old.start()
    script = os.path.join(old.work, "setup.sql")
    with open(script, "w") as f:
        f.write(SETUP)
    os.chmod(script, 0o644)
    rc, out, err = vu.run([os.path.join(BIN, "vqterm"), "-X", "-q", "-p", str(old.port), "-U", USER, "-d", "vortaq",
                           "-v", "ON_ERROR_STOP=1", "-f", script], "/")
    check(rc == 0, "setup: %s" % err)
    sql(old.port, "second", "CREATE TABLE u (a int); INSERT INTO u VALUES (1), (2)")


def dumpall(port):
    rc, out, err = vu.run([os.path.join(BIN, "vq_dumpall"), "-p", str(port), "-U", USER], "/")
    check(rc == 0, "vq_dumpall: %s" % err)
    return out


def snapshot(cluster):
    """What the checks compare: probes, the dump, and the relation files by OID."""
    state = {"probes": [sql(cluster.port, db, q) for db, q in PROBES], "dump": dumpall(cluster.port),
             "files": {}}
    for db in ["vortaq", "second"]:
        dboid = cluster.database_oid(db)
        for oid, node in cluster.relations(db).items():
            base = os.path.join(cluster.dir, "base", str(dboid))
            state["files"][(db, oid)] = [(base, str(node) + fork) for fork in ["", "_fsm", "_vm"]
                                         if os.path.exists(os.path.join(base, str(node) + fork))]
    return state


def upgrade_case(work, name, mode_args):
    top = os.path.join(work, name)
    os.mkdir(top)
    os.mkdir(os.path.join(top, "logs"))
    vu.give(top)
    old = Cluster(top, "old")
    new = Cluster(top, "new")
    try:
        fill(old)
        before = snapshot(old)
        # A row whose commit only the commit log knows: nothing reads it before the upgrade.
        sql(old.port, "vortaq", "INSERT INTO t VALUES (5000, 'late', 'sad')")
        control = os.path.join(old.dir, "global", "vq_control")
        old.stop("smart")
        cwd = vu.run_dir(top, "run")
        args = ["-d", old.dir, "-D", new.dir, "-b", BIN, "-B", BIN, "-u", USER, "-p", str(old.port),
                "-P", str(new.port)] + mode_args
        rc, out, err = vu.upgrade(args, cwd)
        linked = "-k" in mode_args
        check(rc == 0 and out.endswith("\nUpgrade Complete\n----------------\n"
                                       "Optimizer statistics are not transferred by vq_upgrade so,\n"
                                       "once you start the new server, consider running:\n"
                                       "    analyze_new_cluster.sh\n\n"
                                       "Running this script will delete the old cluster's data files:\n"
                                       "    delete_old_cluster.sh\n")
              and "%-60sok\n" % "Restoring global objects in the new cluster" in out
              and ("Linking" if linked else "Copying") + " user relation files\n" in out,
              "%s: %d %r %r" % (name, rc, out, err))
        if rc != 0:
            return
        check(not os.path.exists(os.path.join(old.dir, "vqmaster.pid"))
              and not os.path.exists(os.path.join(new.dir, "vqmaster.pid")), "%s: a server still runs" % name)
        for script in ["analyze_new_cluster.sh", "delete_old_cluster.sh"]:
            mode = stat.S_IMODE(os.stat(os.path.join(cwd, script)).st_mode)
            check(mode == 0o700, "%s: %s has mode %o" % (name, script, mode))
        with open(os.path.join(cwd, "delete_old_cluster.sh")) as f:
            check(f.read() == "#!/bin/sh\n\nrm -rf '%s'\n" % old.dir, "%s: delete script" % name)
        kept = sorted(n for n in os.listdir(cwd) if n.startswith("vq_upgrade_"))
        if "-r" in mode_args:
            check("vq_upgrade_dump_globals.sql" in kept and "vq_upgrade_internal.log" in kept
                  and len([n for n in kept if n.endswith(".custom")]) == 3, "%s: -r kept %r" % (name, kept))
            for n in kept:
                mode = stat.S_IMODE(os.stat(os.path.join(cwd, n)).st_mode)
                check(mode == 0o600, "%s: %s has mode %o" % (name, n, mode))
        else:
            check(kept == [], "%s: left behind %r" % (name, kept))

        if linked:
            check(not os.path.exists(control) and os.path.exists(control + ".old"),
                  "%s: the old control file was not renamed" % name)
        else:
            check(os.path.exists(control) and not os.path.exists(control + ".old"),
                  "%s: the old control file was renamed" % name)

        new.start()
        check(sql(new.port, "vortaq", "SELECT body FROM t WHERE id = 5000") == "late\n",
              "%s: the row of the last transaction" % name)
        sql(new.port, "vortaq", "DELETE FROM t WHERE id = 5000")
        after = snapshot(new)
        check(after["probes"] == before["probes"], "%s: probes %r, not %r" % (name, after["probes"],
                                                                             before["probes"]))
        check(after["dump"] == before["dump"], "%s: the dumps differ" % name)
        check(set(after["files"]) == set(before["files"]), "%s: other relations: %r"
              % (name, set(after["files"]) ^ set(before["files"])))
        for key, old_files in before["files"].items():
            new_files = after["files"].get(key, [])
            check([f[1].split("_")[-1] if "_" in f[1] else "" for f in new_files]
                  == [f[1].split("_")[-1] if "_" in f[1] else "" for f in old_files],
                  "%s: forks of %r: %r, not %r" % (name, key, new_files, old_files))
            for (ob, on), (nb, nn) in zip(old_files, new_files):
                o, n = os.stat(os.path.join(ob, on)), os.stat(os.path.join(nb, nn))
                check((o.st_ino == n.st_ino) == linked, "%s: %s/%s linked %s" % (name, nb, nn, not linked))
        sql(new.port, "vortaq", "INSERT INTO t VALUES (1000, 'new', 'ok')")
        check(sql(new.port, "vortaq", "SELECT nextval('s')") == "6\n", "%s: the sequence" % name)

        env = {"VQPORT": str(new.port), "VQUSER": USER}
        rc, o, e = vu.run(["./analyze_new_cluster.sh"], cwd, env)
        check(rc == 0 and o.endswith("\nDone\n") and 'analyzing database "vortaq"' in o + e,
              "%s: analyze script: %d %r %r" % (name, rc, o, e))
    finally:
        new.stop()
        old.stop("immediate")


def crash_case(work):
    top = os.path.join(work, "crash")
    os.mkdir(top)
    os.mkdir(os.path.join(top, "logs"))
    vu.give(top)
    old = Cluster(top, "old")
    new = Cluster(top, "new")
    try:
        fill(old)
        before = snapshot(old)
        old.stop("smart")
        cwd = vu.run_dir(top, "run")
        args = [vu.UPGRADE, "-d", old.dir, "-D", new.dir, "-b", BIN, "-B", BIN, "-u", USER, "-p", str(old.port),
                "-P", str(new.port)]
        kw = {}
        if vu.ACCOUNT is not None:
            kw = {"user": vu.ACCOUNT.pw_uid, "group": vu.ACCOUNT.pw_gid, "extra_groups": []}
        env = dict(os.environ, VQCTLTIMEOUT=str(wire.scaled(120)))
        p = subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.PIPE, start_new_session=True, **kw)
        seen = b""
        for line in p.stdout:
            seen += line
            if line.startswith(b"Restoring database schemas in the new cluster"):
                os.killpg(p.pid, signal.SIGKILL)
                break
        p.wait(timeout=wire.scaled(300))
        check(p.returncode == -signal.SIGKILL, "the run was not killed in the restore: %r" % seen)
        # The new server of the killed run is still up: it is the new cluster's, made again below.
        new.stop("immediate")
        old.start()
        check([sql(old.port, db, q) for db, q in PROBES] == before["probes"], "the old cluster after the kill")
        old.stop("smart")
        shutil.rmtree(new.dir)
        new.dir = vu.make_cluster(top, "new")
        rc, out, err = vu.upgrade(args[1:], cwd)
        check(rc == 0 and "\nUpgrade Complete\n" in out, "the upgrade after the kill: %d %r %r" % (rc, out, err))
        if rc == 0:
            new.start()
            check([sql(new.port, db, q) for db, q in PROBES] == before["probes"], "the new cluster after the kill")
    finally:
        new.stop()
        old.stop("immediate")


def main():
    work = tempfile.mkdtemp(prefix="vq_upgrade_run_")
    os.chmod(work, 0o755)
    try:
        upgrade_case(work, "copy", ["-j", "2", "-r"])
        upgrade_case(work, "link", ["-k"])
        crash_case(work)
    finally:
        if vqmaster_server.failures == 0:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("work directory kept: " + work, file=sys.stderr)
            wire.keep_logs(work, copy=False)
    return 1 if vqmaster_server.failures else 0


if __name__ == "__main__":
    sys.exit(main())
