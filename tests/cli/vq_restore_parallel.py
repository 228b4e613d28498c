"""Parallel restore (and dump) end to end over TCP: a database with tables,
indexes, foreign keys, a view, comments and a sequence is dumped with
vq_dump, restored serially and with -j 4 into fresh databases of a real
server (`vortaq -D <cluster> -p <port>` on a copy of the run's test
cluster), and the plain dumps of the restored databases are compared with
the source's.  Besides: a use list that leaves one entry out, -j 1 against
a serial restore, a worker that stops on --exit-on-error, a worker whose
archive data ends early, two parallel restores at once, and a parallel
restore killed with SIGKILL.

    python3 tests/cli/vq_restore_parallel.py BUILD_DIR

Standard error and exit statuses are compared exactly.  Every wait is
bounded by the tests' time scale; nothing sleeps a fixed time.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
DUMP = os.path.join(BUILD, "bin", "vq_dump")
RESTORE = os.path.join(BUILD, "bin", "vq_restore")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
check = vqmaster_server.check
USER = vqmaster_server.USER
WORK = None
# How long one fault case may take before it counts as hanging (before the time scale).
FAULT_SECONDS = 60

FIXTURE = r"""
CREATE SCHEMA shop;
CREATE TABLE shop.people (id integer PRIMARY KEY, name text NOT NULL, born date);
CREATE TABLE items (n integer PRIMARY KEY, label text, price numeric(8,2));
CREATE TABLE orders (id serial PRIMARY KEY, person integer REFERENCES shop.people (id),
                     item integer REFERENCES items (n), qty integer CHECK (qty > 0));
CREATE TABLE returns (id integer PRIMARY KEY, person integer REFERENCES shop.people (id),
                      note text);
CREATE INDEX orders_qty ON orders (qty);
CREATE INDEX orders_item ON orders (item);
CREATE INDEX people_name ON shop.people (name);
CREATE VIEW big_orders AS SELECT id, qty FROM orders WHERE qty > 5;
CREATE SEQUENCE ticket START 7;
SELECT setval('ticket', 99);
CREATE TABLE zz_big (id integer, payload text);
INSERT INTO shop.people SELECT g, 'person ' || g, date '2000-01-01' + g FROM generate_series(1, 300) g;
INSERT INTO items SELECT g, 'item ' || g, g * 1.25 FROM generate_series(1, 50) g;
INSERT INTO orders (person, item, qty) SELECT 1 + g % 300, 1 + g % 50, 1 + g % 9 FROM generate_series(1, 2000) g;
INSERT INTO returns SELECT g, 1 + g % 300, 'late' FROM generate_series(1, 40) g;
INSERT INTO zz_big SELECT g, repeat('x', 200) FROM generate_series(1, 20000) g;
CREATE INDEX zz_big_id ON zz_big (id);
COMMENT ON TABLE items IS 'what we sell';
COMMENT ON INDEX orders_qty IS 'by quantity';
GRANT SELECT ON items TO PUBLIC;
"""


run = wire.run_program


def conn_args(srv):
    return ["-h", "127.0.0.1", "-p", str(srv.port), "-U", USER]


def sql(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-t", "-A"] + conn_args(srv) + ["-d", db, "-c", text])
    check(rc == 0 and err == "", "vqterm %r: %s" % (text, err))
    return out


def script(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1"] + conn_args(srv) + ["-d", db],
                       input_bytes=text.encode())
    check(rc == 0, "script into %s: %s" % (db, err))


def fresh_db(srv, name):
    sql(srv, "template1", "CREATE DATABASE %s TEMPLATE template0" % name)


def plain(srv, db):
    rc, out, err = run([DUMP] + conn_args(srv) + [db])
    check(rc == 0 and err == "", "vq_dump %s: status %d, %s" % (db, rc, err))
    return out


def restore(srv, db, *args, timeout=300):
    return run([RESTORE] + conn_args(srv) + ["-d", db] + list(args), timeout=timeout)


def keep(name, text):
    with open(os.path.join(WORK, name), "w") as f:
        f.write(text)


def timed_restore(srv, db, *args):
    """A restore that must end within the fault time limit; its result."""
    start = time.monotonic()
    try:
        got = restore(srv, db, *args, timeout=FAULT_SECONDS)
    except subprocess.TimeoutExpired:
        check(False, "vq_restore %r into %s did not end within the time limit" % (args, db))
        return None
    check(time.monotonic() - start < wire.scaled(FAULT_SECONDS), "vq_restore %r: too slow" % (args,))
    return got


def without_block(text, header):
    """The plain dump without the block whose comment header names the object."""
    pattern = re.compile(r"--\n-- %s\n--\n\n.*?(?=--\n-- |\Z)" % re.escape(header), re.S)
    found = pattern.search(text)
    check(found is not None, "the dump has a block %r" % header)
    return pattern.sub("", text, count=1)


# ---- round trips ----

def roundtrip_cases(srv, source, archive):
    fresh_db(srv, "serial")
    check(restore(srv, "serial", archive) == (0, "", ""), "serial restore")
    fresh_db(srv, "par4")
    got = restore(srv, "par4", "-j", "4", archive)
    check(got == (0, "", ""), "restore -j 4: %r" % (got,))
    for db in ("serial", "par4"):
        text = plain(srv, db)
        keep(db + ".sql", text)
        check(text == source, "plain dump of %s differs from the source's (see the work directory)" % db)

    # A use list with one line commented out leaves exactly that entry out.
    rc, listing, err = run([RESTORE, "-l", archive])
    check(rc == 0 and err == "", "vq_restore -l: %r" % err)
    lines = listing.splitlines(True)
    target = [i for i, line in enumerate(lines) if " INDEX public orders_item " in line]
    check(len(target) == 1, "the listing names the index orders_item once: %r" % listing)
    lines[target[0]] = ";" + lines[target[0]]
    use_list = os.path.join(WORK, "use.list")
    with open(use_list, "w") as f:
        f.write("".join(lines))
    expected = without_block(source, "Name: orders_item; Type: INDEX; Schema: public; Owner: vqsuper; Tablespace: ")
    for db, jobs in (("uselist", ["-j", "4"]), ("uselist1", [])):
        fresh_db(srv, db)
        got = restore(srv, db, *(jobs + ["-L", use_list, archive]))
        check(got == (0, "", ""), "restore %r -L: %r" % (jobs, got))
        text = plain(srv, db)
        keep(db + ".sql", text)
        check(text == expected and "CREATE INDEX orders_item" not in text,
              "the use list left out exactly the index (see %s.sql)" % db)

    # -j 1 is the serial restore: the same progress, no scheduling.
    fresh_db(srv, "one")
    fresh_db(srv, "serial_v")
    one = restore(srv, "one", "-v", "-j", "1", archive)
    ser = restore(srv, "serial_v", "-v", archive)
    check(one[0] == 0 and one == ser and "entering main parallel loop" not in one[2],
          "-j 1 restores like a serial restore: %r" % (one[2][:400],))

    # With -v every item shows as it starts, from the leader and from the workers.
    fresh_db(srv, "verbose4")
    rc, out, err = restore(srv, "verbose4", "-v", "-j", "4", archive)
    check(rc == 0, "restore -v -j 4: %r" % err)
    for line in ("vq_restore: entering main parallel loop\n", "vq_restore: finished main parallel loop\n",
                 'vq_restore: processing data for table "zz_big"\n', "vq_restore: creating INDEX zz_big_id\n",
                 "vq_restore: setting owner and privileges for ACL items\n"):
        check(line in err, "verbose parallel restore lacks %r" % line)
    launched = re.findall(r"^vq_restore: launching item (\d+) (.*)$", err, re.M)
    finished = re.findall(r"^vq_restore: finished item (\d+) (.*)$", err, re.M)
    check(len(launched) > 0 and sorted(launched) == sorted(finished), "every launched item finished: %r %r"
          % (launched, finished))
    # An index starts only once its table's data is in.
    data_done = err.index("finished item %s TABLE DATA zz_big" % [i for i, d in launched if d == "TABLE DATA zz_big"][0])
    index_start = err.index("launching item %s INDEX zz_big_id" % [i for i, d in launched if d == "INDEX zz_big_id"][0])
    check(data_done < index_start, "the index of zz_big waits for its data")


def concurrent_case(srv, source, archive):
    """Two parallel restores at once: neither stops the other's workers."""
    procs = []
    for db in ("twin_a", "twin_b"):
        fresh_db(srv, db)
        procs.append(subprocess.Popen([RESTORE] + conn_args(srv) + ["-j", "4", "-d", db, archive],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE))
    for db, p in zip(("twin_a", "twin_b"), procs):
        out, err = p.communicate(timeout=wire.scaled(300))
        check(p.returncode == 0 and err == b"", "concurrent restore into %s: %r" % (db, err))
        check(plain(srv, db) == source, "concurrent restore into %s differs" % db)


# ---- faults ----

def exit_on_error_case(srv, archive):
    """A worker that stops on --exit-on-error closes its channel: the leader ends at once."""
    fresh_db(srv, "clash")
    # A table of the index's name makes the index's creation fail in a worker.
    sql(srv, "clash", "CREATE TABLE zz_big_id (x integer)")
    got = timed_restore(srv, "clash", "-e", "-j", "4", archive)
    if got is None:
        return
    rc, out, err = got
    entry = re.search(r"^(\d+); \d+ \d+ INDEX public zz_big_id vqsuper$", run([RESTORE, "-l", archive])[1], re.M)
    check(entry is not None, "the listing has the index zz_big_id")
    index_def = "CREATE INDEX zz_big_id ON zz_big USING btree (id);\n\n\n\n"
    expected = ("vq_restore: [archiver (db)] Error while PROCESSING TOC:\n"
                "vq_restore: [archiver (db)] Error from TOC entry %s; %s INDEX zz_big_id vqsuper\n"
                "vq_restore: [archiver (db)] could not execute query: ERROR:  relation \"zz_big_id\" already exists\n"
                "    Command was: %s"
                "vq_restore: [parallel archiver] a worker process died unexpectedly\n"
                % (entry.group(1), re.search(r"^%s; (\d+ \d+) INDEX" % entry.group(1),
                                            run([RESTORE, "-l", archive])[1], re.M).group(1), index_def))
    check((rc, out, err) == (1, "", expected), "worker stopped by -e: %r" % ((rc, err),))

    # Without -e the error is counted once, as in a serial restore.
    fresh_db(srv, "clash_count")
    sql(srv, "clash_count", "CREATE TABLE zz_big_id (x integer)")
    rc, out, err = restore(srv, "clash_count", "-j", "4", archive)
    check(rc == 1 and err.endswith("WARNING: errors ignored on restore: 1\n"), "one ignored error: %r" % err)


def truncated_case(srv, archive):
    """A worker whose data ends early: its failure is printed once, by the leader."""
    with open(archive, "rb") as f:
        data = f.read()
    short = os.path.join(WORK, "short.dump")
    with open(short, "wb") as f:
        f.write(data[:len(data) - 1000])
    fresh_db(srv, "short")
    got = timed_restore(srv, "short", "-j", "4", short)
    if got is not None:
        check(got == (1, "", "vq_restore: [parallel archiver] could not read from input file: end of file\n"),
              "truncated data in a worker: %r" % (got,))


def sessions_of_restore(srv, db):
    return sql(srv, "template1", "SELECT count(*) FROM vq_stat_get_activity(NULL) "
                                 "WHERE application_name = 'vq_restore' AND datid = "
                                 "(SELECT oid FROM vq_database WHERE datname = '%s')" % db).strip()


def kill_case(srv, source, archive):
    """vq_restore -j 4 killed with SIGKILL leaves no session behind; a --clean restore then completes."""
    fresh_db(srv, "killed")
    # A table of ours in the restore's way, locked by a connection of ours: the worker loading
    # its data waits for the lock, so the restore is surely running when it is killed (-O: no
    # owner command of the leader touches the table before).
    sql(srv, "killed", "CREATE TABLE zz_big (id integer, payload text)")
    holder = srv.connect(db="killed")
    vqmaster_server.run_query(holder, "BEGIN")
    vqmaster_server.run_query(holder, "LOCK TABLE zz_big IN ACCESS EXCLUSIVE MODE")
    p = subprocess.Popen([RESTORE] + conn_args(srv) + ["-O", "-j", "4", "-d", "killed", archive],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    waiting = vqmaster_server.wait_for(lambda: sql(srv, "killed", "SELECT count(*) FROM vq_lock_status() "
                                                   "WHERE NOT granted AND relation = 'zz_big'::regclass").strip()
                                       == "1", seconds=120)
    check(waiting and p.poll() is None, "a worker of the restore waits for the lock of zz_big")
    check(int(sessions_of_restore(srv, "killed")) >= 2, "the workers have their sessions: %r"
          % sql(srv, "template1", "SELECT datid, application_name, state, query FROM vq_stat_get_activity(NULL)"))
    p.kill()
    p.wait()
    vqmaster_server.run_query(holder, "ROLLBACK")
    gone = vqmaster_server.wait_for(lambda: sessions_of_restore(srv, "killed") == "0", seconds=10)
    check(gone, "sessions of the killed restore: %s" % sessions_of_restore(srv, "killed"))
    holder.close()
    rc, out, err = restore(srv, "killed", "--clean", "-j", "4", archive)
    # What the killed run had not made yet cannot be dropped; nothing else may fail.
    errors = [line for line in err.splitlines() if "ERROR:" in line]
    check(rc in (0, 1) and all("does not exist" in line for line in errors),
          "the --clean restore after the kill: %r" % err[-600:])
    check(plain(srv, "killed") == source, "the database after the --clean restore differs")


# ---- parallel dumps ----

def directory_dump_cases(srv, source):
    """vq_dump -Fd -j 4 writes what a serial directory dump writes; both restore to the source."""
    serial_dir = os.path.join(WORK, "serial_dir")
    par_dir = os.path.join(WORK, "par_dir")
    for args in (["-Fd", "-f", serial_dir], ["-Fd", "-j", "4", "-f", par_dir]):
        rc, out, err = run([DUMP] + conn_args(srv) + args + ["src"])
        check((rc, out, err) == (0, "", ""), "vq_dump %r: %r" % (args, (rc, err)))
    files = sorted(os.listdir(serial_dir))
    check(files == sorted(os.listdir(par_dir)) and "toc.dat" in files, "the same files: %r %r"
          % (files, sorted(os.listdir(par_dir))))
    for name in files:
        if name != "toc.dat":
            with open(os.path.join(serial_dir, name), "rb") as a, open(os.path.join(par_dir, name), "rb") as b:
                check(a.read() == b.read(), "data file %s differs between the serial and the parallel dump" % name)
    listing = lambda d: [line for line in run([RESTORE, "-l", d])[1].splitlines() if not line.startswith(";")]
    # The parallel dump puts the larger tables' data and indexes first, so that they start first.
    check(sorted(listing(serial_dir)) == sorted(listing(par_dir)), "the same table of contents")
    for db, args in (("fromdir", ["-j", "4"]), ("fromdir1", [])):
        fresh_db(srv, db)
        got = restore(srv, db, *(args + [par_dir]))
        check(got == (0, "", ""), "restore %r of the parallel directory dump: %r" % (args, got))
        check(plain(srv, db) == source, "restore %r of the parallel directory dump differs" % args)

    # A tar archive cannot be restored in parallel; the refusal comes before anything is restored.
    tar = os.path.join(WORK, "src.tar")
    rc, out, err = run([DUMP] + conn_args(srv) + ["-Ft", "-f", tar, "src"])
    check((rc, err) == (0, ""), "vq_dump -Ft: %r" % err)
    fresh_db(srv, "fromtar")
    got = restore(srv, "fromtar", "-j", "4", tar)
    check(got == (1, "", "vq_restore: [archiver] parallel restore is not supported with this archive file format\n"),
          "restore -j 4 of a tar archive: %r" % (got,))
    check(sql(srv, "fromtar", "SELECT count(*) FROM vq_class WHERE relname = 'items'") == "0\n", "nothing restored")

    # With -v the workers show each table as they start on it.
    rc, out, err = run([DUMP] + conn_args(srv) + ["-v", "-Fd", "-j", "4", "-f", os.path.join(WORK, "verbose_dir"), "src"])
    check(rc == 0 and "vq_dump: dumping contents of table zz_big\n" in err, "vq_dump -v -j 4: %r" % err[-400:])


def lock_conflict_case(srv):
    """A table locked ACCESS EXCLUSIVE after the dump took its shared locks ends the dump, once, from the leader."""
    fresh_db(srv, "locks")
    script(srv, "locks", "CREATE TABLE victim (n integer); INSERT INTO victim VALUES (1);"
                         "CREATE TABLE gate (n integer); INSERT INTO gate VALUES (2);")
    # The dump takes its lock on victim, then waits for gate.
    holder = srv.connect(db="locks")
    vqmaster_server.run_query(holder, "BEGIN")
    vqmaster_server.run_query(holder, "LOCK TABLE gate IN ACCESS EXCLUSIVE MODE")
    start = time.monotonic()
    p = subprocess.Popen([DUMP] + conn_args(srv) + ["-Fd", "-j", "2", "-f", os.path.join(WORK, "locks_dir"), "locks"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    waiting = lambda rel: vqmaster_server.wait_for(lambda: sql(srv, "locks", "SELECT count(*) FROM vq_lock_status() "
                                                               "WHERE NOT granted AND relation = '%s'::regclass" % rel)
                                                   .strip() == "1", seconds=60)
    check(waiting("gate"), "the dump waits for gate")
    # Another session asks for victim exclusively: it waits behind the dump's shared lock.
    taker = srv.connect(db="locks")
    taker.send_message("Q", b"BEGIN; LOCK TABLE victim IN ACCESS EXCLUSIVE MODE\0")
    check(waiting("victim"), "the exclusive request on victim waits")
    vqmaster_server.run_query(holder, "COMMIT")
    try:
        out, err = p.communicate(timeout=wire.scaled(FAULT_SECONDS))
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        check(False, "the dump did not end within the time limit: %r" % err)
    check(time.monotonic() - start < wire.scaled(FAULT_SECONDS), "the failing dump ended in time")
    expected = ('vq_dump: [parallel archiver] could not obtain lock on relation "public.victim"\n'
                "This usually means that someone requested an ACCESS EXCLUSIVE lock on the table after the vq_dump "
                "parent process had gotten the initial ACCESS SHARE lock on the table.\n")
    check((p.returncode, out, err.decode()) == (1, b"", expected), "lock conflict: %r" % ((p.returncode, err),))
    taker.read_until("Z")
    vqmaster_server.run_query(taker, "ROLLBACK")
    taker.close()
    holder.close()


def timed(f, *args):
    start = time.monotonic()
    f(*args)
    if os.environ.get("VQ_TEST_TRACE"):
        print("%s: %.1fs" % (f.__name__, time.monotonic() - start), file=sys.stderr)


def main():
    global WORK
    WORK = tempfile.mkdtemp(prefix="vq_restore_parallel_")
    os.chmod(WORK, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(WORK, "srv").start()
        fresh_db(srv, "src")
        script(srv, "src", FIXTURE)
        source = plain(srv, "src")
        keep("source.sql", source)
        archive = os.path.join(WORK, "src.dump")
        rc, out, err = run([DUMP] + conn_args(srv) + ["-Fc", "-f", archive, "src"])
        check(rc == 0 and err == "", "vq_dump -Fc: %s" % err)
        timed(roundtrip_cases, srv, source, archive)
        timed(concurrent_case, srv, source, archive)
        timed(exit_on_error_case, srv, archive)
        timed(truncated_case, srv, archive)
        timed(kill_case, srv, source, archive)
        timed(directory_dump_cases, srv, source)
        timed(lock_conflict_case, srv)
    finally:
        if srv is not None:
            srv.stop()
    failures = vqmaster_server.failures
    if failures == 0:
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        print("work directory kept: %s" % WORK, file=sys.stderr)
        wire.keep_logs(WORK, copy=False)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
