"""Files in a server's database directories that no catalog row names:
what a crash leaves when start-up fails to remove the files of transactions
that never committed, of drops that committed, or a database's copy.  Used
by the crash tests on real servers."""

import os
import re

import modify_server
import vqmaster_server as vs
import wire

# A relation file: its number, then an optional fork and segment.
RELATION_FILE = re.compile(r"^(\d+)(_[a-z]+)?(\.\d+)?$")

FILENODES = ("SELECT vq_relation_filenode(oid)::text FROM vq_class WHERE vq_relation_filenode(oid) IS NOT NULL "
             "AND relpersistence <> 't'")


def rows_of(conn, sql, what):
    r = modify_server.run(conn, sql)
    vs.check(r.error is None, "%s: %s: %r" % (what, sql, r))
    return r.rows


def tree_size(path):
    total = 0
    for root, _, files in os.walk(path):
        for n in files:
            try:
                total += os.path.getsize(os.path.join(root, n))
            except OSError:
                pass
    return total


def prepared_files(conn, other, what):
    """The relation files that only the transaction open in `conn` names:
    those of its tables, indexes and new files, which stay while it is
    prepared (called just before PREPARE TRANSACTION; `other` is a session of
    its own)."""
    own = {r[0] for r in rows_of(conn, FILENODES, what)}
    seen = {r[0] for r in rows_of(other, FILENODES, what)}
    return own - seen


def database_dirs(srv, spc_dirs, spcoid):
    """{database oid: directory} in one tablespace."""
    out = {}
    for top in spc_dirs.get(spcoid, []):
        if os.path.isdir(top):
            for n in os.listdir(top):
                if n.isdigit() and os.path.isdir(os.path.join(top, n)):
                    out[n] = os.path.join(top, n)
    return out


def leaked_files(srv, what, allowed=None):
    """{database or directory: [file names]}, after a CHECKPOINT (files
    dropped by committed transactions may wait for it): the relation files
    of each database that takes connections that name no relation of it (in
    base/ and in every tablespace), the database directories that no
    vq_database row names, and the tablespace links that no vq_tablespace row
    names.  `allowed` ({database oid: file numbers}) are the files of
    prepared transactions, which no committed row names yet."""
    allowed = allowed or {}
    conn = srv.connect()
    rows_of(conn, "CHECKPOINT", what)
    databases = rows_of(conn, "SELECT datname, oid::text, dattablespace::text, datallowconn FROM vq_database",
                        what)
    spaces = rows_of(conn, "SELECT oid::text, spcname FROM vq_tablespace", what)
    conn.close()
    default_spc = [oid for oid, name in spaces if name == "vq_default"][0]
    # The directories holding database directories, per tablespace.
    spc_dirs = {default_spc: [os.path.join(srv.dir, "base")]}
    leaked = {}
    links = os.path.join(srv.dir, "vq_tblspc")
    known_spc = {oid for oid, _ in spaces}
    for n in sorted(os.listdir(links)) if os.path.isdir(links) else []:
        if n not in known_spc:
            leaked["vq_tblspc/" + n] = ["tablespace (%d bytes)" % tree_size(os.path.join(links, n))]
            continue
        spc_dirs[n] = [os.path.join(links, n, v) for v in os.listdir(os.path.join(links, n))]
    db_oids = {oid for _, oid, _, _ in databases}
    for spc in spc_dirs:
        for oid, path in sorted(database_dirs(srv, spc_dirs, spc).items()):
            if oid not in db_oids:
                leaked[os.path.relpath(path, srv.dir)] = ["directory (%d bytes)" % tree_size(path)]
    for name, oid, dbspc, allowconn in databases:
        if allowconn != "t":
            continue
        c = wire.connect(srv.port, vs.USER, name)
        named = {}
        for filenode, spc in rows_of(
                c, "SELECT vq_relation_filenode(oid)::text, reltablespace::text FROM vq_class "
                   "WHERE vq_relation_filenode(oid) IS NOT NULL AND relpersistence <> 't'", what):
            named.setdefault(dbspc if spc == "0" else spc, set()).add(filenode)
        c.close()
        files = []
        for spc in spc_dirs:
            dbdir = database_dirs(srv, spc_dirs, spc).get(oid)
            if dbdir is None:
                continue
            ok = named.get(spc, set()) | set(allowed.get(oid, ()))
            prefix = "" if spc == default_spc else "tablespace %s: " % spc
            files += sorted("%s%s (%d bytes)" % (prefix, n, os.path.getsize(os.path.join(dbdir, n)))
                            for n in os.listdir(dbdir)
                            if RELATION_FILE.match(n) and RELATION_FILE.match(n).group(1) not in ok)
        if files:
            leaked[name] = files
    return leaked


def check_no_leaks(srv, what, allowed=None):
    leaked = leaked_files(srv, what, allowed)
    vs.check(not leaked, "%s: files no catalog row names: %r" % (what, leaked))
