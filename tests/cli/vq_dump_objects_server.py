"""vq_dump's writers of text-search objects, foreign-data wrappers and
servers with their user mappings, the database and large objects, end to
end: the test entry vq_test_emit_objects reads the catalog of a real server
(`vortaq` on a copy of the run's test cluster) and writes those entries as a
plain script, which is compared with a golden file and then run by vqterm
on a second server; the same entries read back from there are identical.

    python3 tests/cli/vq_dump_objects_server.py BUILD_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
EMIT = os.path.join(BUILD, "test-bin", "dump", "vq_test_emit_objects")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
GOLDEN = os.path.join(HERE, "expected", "vq_dump_objects.sql")
check = vqmaster_server.check
USER = vqmaster_server.USER

FIXTURE = """
CREATE SCHEMA other;
CREATE TEXT SEARCH PARSER "My Parser" (START = prsd_start, GETTOKEN = prsd_nexttoken, END = prsd_end,
    LEXTYPES = prsd_lextype, HEADLINE = prsd_headline);
CREATE TEXT SEARCH TEMPLATE other.tmpl (INIT = dsimple_init, LEXIZE = dsimple_lexize);
CREATE TEXT SEARCH DICTIONARY mydict (TEMPLATE = other.tmpl, stopwords = 'english');
CREATE TEXT SEARCH DICTIONARY plain_dict (TEMPLATE = simple);
CREATE TEXT SEARCH CONFIGURATION cfg (PARSER = "My Parser");
ALTER TEXT SEARCH CONFIGURATION cfg ADD MAPPING FOR word, asciiword WITH mydict, plain_dict;
COMMENT ON TEXT SEARCH PARSER "My Parser" IS 'a parser';
COMMENT ON TEXT SEARCH DICTIONARY mydict IS 'it''s mine';
CREATE FOREIGN DATA WRAPPER files OPTIONS (debug 'true');
CREATE FOREIGN DATA WRAPPER plain;
CREATE SERVER disk FOREIGN DATA WRAPPER files;
CREATE SERVER "Remote" TYPE 'oracle' VERSION '9' FOREIGN DATA WRAPPER plain OPTIONS (host 'h', port '1');
CREATE USER MAPPING FOR vqsuper SERVER disk;
CREATE USER MAPPING FOR PUBLIC SERVER "Remote" OPTIONS (password 'x''y');
GRANT USAGE ON FOREIGN SERVER disk TO bob;
GRANT USAGE ON FOREIGN DATA WRAPPER plain TO bob;
COMMENT ON SERVER disk IS 'a disk';
COMMENT ON FOREIGN DATA WRAPPER files IS 'files';
SELECT lo_create(424242);
COMMENT ON LARGE OBJECT 424242 IS 'a picture';
GRANT SELECT ON LARGE OBJECT 424242 TO bob;
COMMENT ON DATABASE src IS 'the source';
"""


def run(args, input_bytes=None):
    p = subprocess.run(args, input=input_bytes, capture_output=True, timeout=wire.scaled(300))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def script(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-p", str(srv.port), "-U", USER, "-d", db],
                       input_bytes=text.encode())
    check(rc == 0 and err == "", "script into %s: %s" % (db, err))


def emit(srv, *args):
    rc, out, err = run([EMIT, "-p", str(srv.port), "-U", USER] + list(args) + ["src"])
    check(rc == 0 and err == "", "emitting %r: %s" % (args, err))
    return out


def types(text):
    """The "Name; Type" pairs of the entries of a script, in order."""
    return re.findall(r"^-- Name: (.*); Type: ([A-Z ]+); Schema", text, re.M)


def golden_case(work, srv):
    out = emit(srv, "-C")
    with open(GOLDEN) as f:
        golden = f.read()
    if out != golden:
        with open(os.path.join(work, "objects.out"), "w") as f:
            f.write(out)
    check(out == golden, "the entries differ from %s (see objects.out)" % GOLDEN)
    return out


def round_trip_case(work, srv, first):
    """The script rebuilds the objects in a database of a fresh server, and they read back the same."""
    copy = vqmaster_server.Server(work, "copy").start()
    try:
        script(copy, "template1", "CREATE DATABASE src; CREATE ROLE bob;")
        script(copy, "src", "CREATE SCHEMA other;")
        script(copy, "src", emit(srv))
        again = emit(copy, "-C")
        if again != first:
            with open(os.path.join(work, "again.out"), "w") as f:
                f.write(again)
        check(again == first, "the entries read back differ (see again.out)")
    finally:
        copy.stop()


def variant_cases(srv):
    # binary upgrade: the database's XID horizons and the large-object catalogs' entries
    out = emit(srv, "-C", "--binary-upgrade")
    check(re.search(r"\n-- For binary upgrade, set datfrozenxid and datminmxid\.\n"
                    r"UPDATE vq_catalog\.vq_database\nSET datfrozenxid = '\d+', datminmxid = '\d+'\n"
                    r"WHERE\tdatname = 'src';\n", out) is not None, "binary upgrade of the database:\n%s" % out)
    for rel, oid in (("vq_largeobject", 2613), ("vq_largeobject_metadata", 2995)):
        check(re.search(r"-- Name: %s; Type: %s; Schema: -; Owner: \n--\n\n\n"
                        r"-- For binary upgrade, set %s relfrozenxid and relminmxid\n"
                        r"UPDATE vq_catalog\.vq_class\nSET relfrozenxid = '\d+', relminmxid = '\d+'\nWHERE oid = %d;\n"
                        % (rel, rel, rel, oid), out) is not None, "binary upgrade of %s:\n%s" % (rel, out))
    # a data-only dump keeps the large object with its comment and ACL, nothing else of these writers
    names = types(emit(srv, "-a"))
    check(names == [("src", "COMMENT"), ("424242", "BLOB"), ("LARGE OBJECT 424242", "COMMENT"),
                    ("LARGE OBJECT 424242", "ACL")], "data-only entries: %r" % names)
    # a schema-only dump leaves out the large object's comment, not its ACL
    names = types(emit(srv, "-s"))
    check(("LARGE OBJECT 424242", "COMMENT") not in names and ("LARGE OBJECT 424242", "ACL") in names
          and ("TEXT SEARCH PARSER \"My Parser\"", "COMMENT") in names, "schema-only entries: %r" % names)


def main():
    work = tempfile.mkdtemp(prefix="vq_dump_objects_")
    os.chmod(work, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(work, "srv").start()
        script(srv, "template1", "CREATE DATABASE src; CREATE ROLE bob;")
        script(srv, "src", FIXTURE)
        first = golden_case(work, srv)
        variant_cases(srv)
        round_trip_case(work, srv, first)
    finally:
        if srv is not None:
            srv.stop()
    failures = vqmaster_server.failures
    if failures == 0:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("work directory kept: %s" % work, file=sys.stderr)
        wire.keep_logs(work, copy=False)
    sys.exit(1 if failures else 0)


main()
