"""Files in a server's database directories that no catalog row names:
what a crash leaves when start-up fails to remove the files of transactions
that never committed.  Used by the crash tests on real servers."""

import os
import re

import modify_server
import vqmaster_server as vs
import wire

# A relation file: its number, then an optional fork and segment.
RELATION_FILE = re.compile(r"^(\d+)(_[a-z]+)?(\.\d+)?$")


def rows_of(conn, sql, what):
    r = modify_server.run(conn, sql)
    vs.check(r.error is None, "%s: %s: %r" % (what, sql, r))
    return r.rows


def leaked_files(srv, what):
    """{database: [file names]} of the relation files in base/<database oid>
    that name no relation of that database, after a CHECKPOINT (files dropped
    by committed transactions may wait for it).  Every database that takes
    connections is looked at."""
    conn = srv.connect()
    rows_of(conn, "CHECKPOINT", what)
    databases = rows_of(conn, "SELECT datname, oid FROM vq_database WHERE datallowconn", what)
    conn.close()
    leaked = {}
    for name, oid in databases:
        c = wire.connect(srv.port, vs.USER, name)
        named = {r[0] for r in rows_of(
            c, "SELECT vq_relation_filenode(oid)::text FROM vq_class "
               "WHERE vq_relation_filenode(oid) IS NOT NULL AND reltablespace = 0", what)}
        c.close()
        dbdir = os.path.join(srv.dir, "base", oid)
        files = sorted("%s (%d bytes)" % (n, os.path.getsize(os.path.join(dbdir, n)))
                       for n in os.listdir(dbdir)
                       if RELATION_FILE.match(n) and RELATION_FILE.match(n).group(1) not in named)
        if files:
            leaked[name] = files
    return leaked


def check_no_leaks(srv, what):
    leaked = leaked_files(srv, what)
    vs.check(not leaked, "%s: files no catalog row names: %r" % (what, leaked))
