"""vq_dumpall end to end: the command line, the cluster-wide part of the script
read from a real server (`vortaq` on a copy of the run's test cluster) and
restored through vqterm into a fresh cluster made by vq_mkcluster, whose
dump must be the same; the per-database children and their command lines.

    python3 tests/cli/vq_dumpall.py BUILD_DIR

vq_dumpall runs the vq_dump beside its own path as it was started.  The
cases that look at the children's command lines start it through a link in
a directory of the test that holds a recording stand-in for vq_dump (it
answers -V, writes its arguments to a log and one comment line to the
output); the stand-in of the failure case fails.  The whole cluster,
databases included, makes the round trip through the real vq_dump as well,
and a real vq_dump that fails ends the run.  The password prompt is driven
on a pseudo-terminal against the scripted server, which checks the
password.  Standard error and exit statuses are compared exactly.
"""

import difflib
import json
import os
import re
import shutil
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import vqterm_session  # noqa: E402
import wire  # noqa: E402
from tablespaces_server import make_location  # noqa: E402

BUILD = vqmaster_server.BUILD
DUMPALL = os.path.join(BUILD, "bin", "vq_dumpall")
REAL_DUMP = os.path.join(BUILD, "bin", "vq_dump")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
USER = vqmaster_server.USER
check = vqmaster_server.check
TRY = 'Try "vq_dumpall --help" for more information.\n'

# The stand-in child: the version line, then a record of its arguments and
# one line of "contents" in the output (appended to -f, else standard output).
RECORDER = r'''#!/usr/bin/env python3
import json, os, sys
if sys.argv[1:] == ["-V"]:
    print("vq_dump (Vortaq) 9.3.12")
    sys.exit(0)
with open(os.environ["VQ_TEST_CHILD_LOG"], "a") as log:
    log.write(json.dumps(sys.argv[1:]) + "\n")
line = "-- contents of %s\n" % sys.argv[-1].split(" dbname=")[-1]
if "-f" in sys.argv:
    with open(sys.argv[sys.argv.index("-f") + 1], "a") as out:
        out.write(line)
else:
    sys.stdout.write(line)
if os.environ.get("VQ_TEST_CHILD_FAIL"):
    sys.stderr.write("vq_dump: [archiver (db)] connection to database failed: no\n")
    sys.exit(1)
'''


def run(args, input_bytes=b"", env=None):
    p = subprocess.run(args, input=input_bytes, capture_output=True, timeout=wire.scaled(300), env=env,
                       start_new_session=True)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def sql(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-t", "-A", "-p", str(srv.port), "-U", USER, "-d", db, "-c", text])
    check(rc == 0 and err == "", "vqterm %r: %s" % (text, err))
    return out


def restore(srv, script):
    """Runs a script through vqterm; its standard error."""
    rc, out, err = run([VQTERM, "-X", "-q", "-p", str(srv.port), "-U", USER, "-d", "template1"],
                       input_bytes=script.encode())
    check(rc == 0, "restore: status %d: %s" % (rc, err))
    return err


def conn_value(text):
    """A value of a connection string as vq_dumpall writes it."""
    if re.fullmatch(r"[A-Za-z0-9_.]*", text):
        return text
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def ident(name):
    return name if re.fullmatch(r"[a-z_][a-z0-9_]*", name) else '"' + name.replace('"', '""') + '"'


def program_dir(work, name, child):
    """A directory with a link to vq_dumpall and `child` as its vq_dump; the link's path."""
    d = os.path.join(work, name)
    os.mkdir(d)
    os.symlink(DUMPALL, os.path.join(d, "vq_dumpall"))
    if child is not None:
        path = os.path.join(d, "vq_dump")
        with open(path, "w") as f:
            f.write(child)
        os.chmod(path, 0o755)
    return os.path.join(d, "vq_dumpall")


def command_line_cases(work):
    recorder = program_dir(work, "cmdline", RECORDER)
    cases = [
        (["-g", "-r"], "vq_dumpall: options -g/--globals-only and -r/--roles-only cannot be used together\n" + TRY),
        (["-g", "-t"],
         "vq_dumpall: options -g/--globals-only and -t/--tablespaces-only cannot be used together\n" + TRY),
        (["-r", "-t"], "vq_dumpall: options -r/--roles-only and -t/--tablespaces-only cannot be used together\n" + TRY),
        (["-g", "-r", "-t"],
         "vq_dumpall: options -g/--globals-only and -r/--roles-only cannot be used together\n" + TRY),
        (["-g", "db"], 'vq_dumpall: too many command-line arguments (first is "db")\n' + TRY),
        (["-l"], recorder + ": option requires an argument -- l\n" + TRY),
    ]
    for args, wanted in cases:
        got = run([recorder] + args)
        check(got == (1, "", wanted), "vq_dumpall %s: %r" % (" ".join(args), got))
    got = run([DUMPALL, "--version"])
    check(got == (0, "vq_dumpall (Vortaq) 9.3.12\n", ""), "--version: %r" % (got,))
    rc, out, err = run([DUMPALL, "-?"])
    check(rc == 0 and err == ""
          and out.startswith("vq_dumpall extracts a Vortaq database cluster into an SQL script file.\n\n"
                             "Usage:\n  vq_dumpall [OPTION]...\n\nGeneral options:\n"
                             "  -f, --file=FILENAME          output file name\n")
          and "  -d, --dbname=CONNSTR     connect using connection string\n" in out
          and "  -l, --database=DBNAME    alternative default database\n" in out
          and "  --use-set-session-authorization\n                               use SET SESSION AUTHORIZATION"
              " commands instead of\n                               ALTER OWNER commands to set ownership\n" in out
          and "\nIf -f/--file is not used, then the SQL script will be written to the standard\noutput.\n\n" in out
          and "--no-acl" not in out and "--verbose" not in out,
          "--help: %r" % out)
    # vq_dump must lie beside the program, of the same release
    alone = program_dir(work, "alone", None)
    got = run([alone, "-g"])
    check(got == (1, "", 'The program "vq_dump" is needed by vq_dumpall but was not found in the\n'
                  'same directory as "%s".\nCheck your installation.\n' % alone), "no vq_dump: %r" % (got,))
    other = program_dir(work, "other", "#!/bin/sh\necho 'vq_dump (Vortaq) 9.2.0'\n")
    got = run([other, "-g"])
    check(got == (1, "", 'The program "vq_dump" was found by "%s"\nbut was not the same version as vq_dumpall.\n'
                  'Check your installation.\n' % other), "other vq_dump: %r" % (got,))


GLOBALS = """
CREATE ROLE bob LOGIN PASSWORD 'x';
CREATE ROLE carol CREATEDB CONNECTION LIMIT 5 VALID UNTIL '2030-01-02 03:04:05+00';
CREATE ROLE "odd ""name" NOINHERIT;
CREATE ROLE ops REPLICATION CREATEROLE;
COMMENT ON ROLE carol IS 'carol''s role';
GRANT carol TO bob WITH ADMIN OPTION;
GRANT "odd ""name" TO bob, ops;
ALTER ROLE bob SET search_path = a, "b c";
ALTER ROLE carol SET work_mem = '2MB';
ALTER ROLE carol SET DateStyle = 'sql, dmy';
ALTER ROLE bob IN DATABASE template1 SET work_mem = '3MB';
CREATE TABLESPACE "space one" OWNER carol LOCATION '%(location)s';
GRANT CREATE ON TABLESPACE "space one" TO bob;
COMMENT ON TABLESPACE "space one" IS 'the one';
CREATE DATABASE shop OWNER carol CONNECTION LIMIT 3;
CREATE DATABASE "we ird's db" TABLESPACE "space one";
ALTER DATABASE shop SET work_mem = '4MB';
ALTER DATABASE vortaq SET work_mem = '6MB';
ALTER DATABASE shop SET search_path = shop, public;
REVOKE CONNECT ON DATABASE shop FROM PUBLIC;
GRANT CONNECT ON DATABASE shop TO bob;
ALTER ROLE carol IN DATABASE shop SET work_mem = '5MB';
CREATE DATABASE plate;
CREATE DATABASE "x""\\y";
UPDATE vq_database SET datistemplate = true WHERE datname = 'plate';
"""


def dumpall(program, srv, *args, env=None, input_bytes=b""):
    return run([program, "-h", "127.0.0.1", "-p", str(srv.port), "-U", USER] + list(args), input_bytes, env)


def section(text, banner):
    """The lines of a section of the script, from its banner to the next blank pair."""
    start = text.find("--\n-- %s\n--\n\n" % banner)
    if start < 0:
        return None
    start = text.index("\n\n", start) + 2
    return text[start:text.index("\n\n\n", start) + 1]


def globals_cases(a, recorder):
    rc, out, err = dumpall(recorder, a, "-g")
    if not check(rc == 0 and err == "", "-g: %d %s" % (rc, err)):
        return None
    stored = sql(a, "template1", "SELECT rolpassword FROM vq_authid WHERE rolname = 'bob'").strip()
    check(stored != "" and stored != "x", "bob's stored password: %r" % stored)
    roles = section(out, "Roles")
    check(roles is not None and
          "CREATE ROLE bob;\nALTER ROLE bob WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB LOGIN NOREPLICATION "
          "PASSWORD '%s';\n" % stored in roles and
          "CREATE ROLE carol;\nALTER ROLE carol WITH NOSUPERUSER INHERIT NOCREATEROLE CREATEDB NOLOGIN NOREPLICATION "
          "CONNECTION LIMIT 5 VALID UNTIL '2030-01-02 03:04:05+00';\nCOMMENT ON ROLE carol IS 'carol''s role';\n"
          in roles and
          'CREATE ROLE "odd ""name";\nALTER ROLE "odd ""name" WITH NOSUPERUSER NOINHERIT NOCREATEROLE NOCREATEDB '
          'NOLOGIN NOREPLICATION;\n' in roles and
          "ALTER ROLE ops WITH NOSUPERUSER INHERIT CREATEROLE NOCREATEDB NOLOGIN REPLICATION;\n" in roles and
          "ALTER ROLE bob SET search_path TO a, \"b c\";\n" in roles and
          "ALTER ROLE carol SET work_mem TO '2MB';\nALTER ROLE carol SET \"DateStyle\" TO sql, dmy;\n" in roles,
          "roles: %r" % roles)
    check(section(out, "Role memberships") ==
          "GRANT carol TO bob WITH ADMIN OPTION GRANTED BY %s;\n"
          'GRANT "odd ""name" TO bob GRANTED BY %s;\nGRANT "odd ""name" TO ops GRANTED BY %s;\n' % ((USER,) * 3),
          "memberships: %r" % section(out, "Role memberships"))
    spaces = section(out, "Tablespaces")
    check(spaces is not None and spaces.startswith('CREATE TABLESPACE "space one" OWNER carol LOCATION \'') and
          'GRANT ALL ON TABLESPACE "space one" TO carol;\nGRANT ALL ON TABLESPACE "space one" TO bob;\n'
          in spaces and spaces.endswith("COMMENT ON TABLESPACE \"space one\" IS 'the one';\n"),
          "tablespaces: %r" % spaces)
    check(section(out, "Per-Database Role Settings ") ==
          "ALTER ROLE bob IN DATABASE template1 SET work_mem TO '3MB';\n"
          "ALTER ROLE carol IN DATABASE shop SET work_mem TO '5MB';\n",
          "per-database role settings: %r" % section(out, "Per-Database Role Settings "))
    check(out.startswith("--\n-- Vortaq database cluster dump\n--\n\nSET default_transaction_read_only = off;\n\n"
                         "SET client_encoding = 'SQL_ASCII';\nSET standard_conforming_strings = on;\n\n"
                         "--\n-- Roles\n--\n\n")
          and out.endswith("\n\n--\n-- Vortaq database cluster dump complete\n--\n\n")
          and "Database creation" not in out and "\\connect" not in out,
          "-g script's head and tail: %r" % out)
    # -f: the same script, in a file readable by its owner only (even under a lax umask)
    target = os.path.join(os.path.dirname(os.path.dirname(recorder)), "globals.sql")
    old_mask = os.umask(0)
    try:
        got = dumpall(recorder, a, "-g", "-f", target)
    finally:
        os.umask(old_mask)
    with open(target) as f:
        check(got == (0, "", "") and f.read() == out, "-g -f: %r" % (got,))
    check(stat.S_IMODE(os.stat(target).st_mode) == 0o600, "mode of -g -f: %o" % os.stat(target).st_mode)
    # -r, -t and -c with them
    for args, present, absent in [
            (["-r"], ["Roles", "Role memberships"], ["Tablespaces", "Per-Database", "Drop"]),
            (["-t"], ["Tablespaces"], ["Roles", "Role memberships", "Per-Database", "Drop"]),
            (["-c", "-g"], ["Drop tablespaces", "Drop roles", "Roles", "Tablespaces"], ["Drop databases"]),
            (["-c", "-t"], ["Drop tablespaces", "Tablespaces"], ["Drop roles", "Drop databases", "-- Roles"]),
            (["-c", "-r"], ["Drop roles", "Roles"], ["Drop tablespaces", "Drop databases", "-- Tablespaces"]),
            (["-g", "--no-tablespaces"], ["Roles"], ["Tablespaces"])]:
        rc, text, err = dumpall(recorder, a, *args)
        check(rc == 0 and err == "" and all("--\n-- %s" % p in text for p in present) and
              not any("--\n-- %s" % p in text for p in absent), "%s: %s %r" % (args, err, text))
    rc, text, err = dumpall(recorder, a, "-c", "-g")
    check('DROP TABLESPACE "space one";\n' in text and "DROP ROLE bob;\n" in text and
          'DROP ROLE "odd ""name";\n' in text, "-c -g drops: %r" % text)
    rc, text, err = dumpall(recorder, a, "-g", "-x", "--quote-all-identifiers")
    check(rc == 0 and 'CREATE ROLE "bob";\n' in text and "GRANT ALL ON TABLESPACE" not in text,
          "-x --quote-all-identifiers: %s %r" % (err, text))
    return out


def output_file_cases(work, a, recorder):
    """-f: the file is made readable by its owner only, each child appends to it."""
    log = os.path.join(work, "children.log")
    env = dict(os.environ, VQ_TEST_CHILD_LOG=log)
    target = os.path.join(work, "all.sql")
    # the password of -d reaches this program's connection, never a child
    rc, out, err = run([recorder, "-d", "host=127.0.0.1 port=%d password=sekrit" % a.port, "-U", USER,
                        "-f", target, "-O", "--lock-wait-timeout", "1 min", "--inserts", "-x"], env=env)
    check((rc, out, err) == (0, "", ""), "-f: %d %r %s" % (rc, out, err))
    mode = stat.S_IMODE(os.stat(target).st_mode)
    check(mode == 0o600, "mode of the -f file: %o" % mode)
    with open(target) as f:
        text = f.read()
    with open(log) as f:
        children = [json.loads(line) for line in f]
    os.unlink(log)
    names = ["plate", "shop", "template1", "vortaq", "we ird's db", 'x"\\y']
    connection = "host=127.0.0.1 port=%d user=%s" % (a.port, USER)
    wanted = [["-f", target, "-O", "--lock-wait-timeout", "1 min", "-x", "--inserts", "-Fa",
               "%s dbname=%s" % (connection, conn_value(n))] for n in names]
    check(children == wanted, "children's arguments: %r" % children)
    check("sekrit" not in json.dumps(children), "the password reached a child")
    for n in names:
        check("\\connect %s\n\nSET default_transaction_read_only = off;\n\n-- contents of %s\n"
              % (ident(n), conn_value(n)) in text, "the part of %s: %r" % (n, text))
    check(text.endswith("-- contents of 'x\"\\\\y'\n--\n-- Vortaq database cluster dump complete\n--\n\n"),
          "the tail after the last child: %r" % text[-200:])
    creation = section(text, "Database creation")
    check(creation is not None and
          "CREATE DATABASE plate WITH TEMPLATE = template0 OWNER = %s;\n"
          "UPDATE vq_catalog.vq_database SET datistemplate = 't' WHERE datname = 'plate';\n" % USER in creation and
          "CREATE DATABASE shop WITH TEMPLATE = template0 OWNER = carol CONNECTION LIMIT = 3;\n" in creation and
          "ALTER DATABASE shop SET work_mem TO '4MB';\nALTER DATABASE shop SET search_path TO shop, public;\n"
          in creation and
          "CREATE DATABASE \"we ird's db\" WITH TEMPLATE = template0 OWNER = %s TABLESPACE = \"space one\";\n"
          % USER in creation and "CREATE DATABASE template1" not in creation and
          "\nALTER DATABASE vortaq SET work_mem TO '6MB';\n" in creation and "CREATE DATABASE vortaq" not in creation,
          "database creation (-x): %r" % creation)
    # without -f the children write to standard output; -W asks once here and is handed on
    rc, out, err = run([recorder, "-h", "127.0.0.1", "-p", str(a.port), "-U", USER, "-W", "-l", "template1"],
                       input_bytes=b"p" * 1001 + b"\n", env=env)
    check(rc == 0 and err == "Password: \nvq_dumpall: warning: password cut to 1000 bytes\n",
          "-W with a long password: %d %r" % (rc, err))
    check("\\connect shop\n\nSET default_transaction_read_only = off;\n\n-- contents of shop\n" in out,
          "standard output: %r" % out[-300:])
    with open(log) as f:
        children = [json.loads(line) for line in f]
    os.unlink(log)
    check(len(children) == 6 and children[1] == ["-W", "-Fp", connection + " dbname=shop"],
          "children of -W: %r" % children)
    # -v: the queries and the children's command lines on standard error, time stamps in the script
    rc, out, err = run([recorder, "-h", "127.0.0.1", "-p", str(a.port), "-U", USER, "-v"], env=env)
    os.unlink(log)
    child = os.path.join(os.path.dirname(recorder), "vq_dump")
    check(rc == 0 and err.startswith("vq_dumpall: executing SET search_path = vq_catalog\n")
          and 'vq_dumpall: dumping database "shop"...\n'
              'vq_dumpall: running "\'%s\'  -v -Fp \'%s dbname=shop\'"\n' % (child, connection) in err
          and out.startswith("--\n-- Vortaq database cluster dump\n--\n\n-- Started on ")
          and "\n-- Completed on " in out, "-v: %d %r" % (rc, err))
    # --role: SET ROLE here, and handed on
    got = dumpall(recorder, a, "--role", "no such", "-g")
    check(got == (1, "", 'vq_dumpall: query failed: ERROR:  role "no such" does not exist\n'
                  'vq_dumpall: query was: SET ROLE "no such"\n'), "--role of no role: %r" % (got,))
    rc, out, err = dumpall(recorder, a, "--role", USER, "-l", "template1", env=env)
    with open(log) as f:
        children = [json.loads(line) for line in f]
    os.unlink(log)
    check(rc == 0 and err == "" and children[0] == ["--role", USER, "-Fp", connection + " dbname=plate"],
          "--role: %s %r" % (err, children[:1]))
    # a child that fails ends the run after the databases before it
    env["VQ_TEST_CHILD_FAIL"] = "1"
    rc, out, err = run([recorder, "-h", "127.0.0.1", "-p", str(a.port), "-U", USER, "-f", target], env=env)
    check((rc, out, err) == (1, "", "vq_dump: [archiver (db)] connection to database failed: no\n"
                             'vq_dumpall: vq_dump failed on database "plate", exiting\n'),
          "failing child: %r" % ((rc, out, err),))
    with open(target) as f:
        text = f.read()
    # the file of the earlier run was truncated first: one head, no tail
    check(text.endswith("\\connect plate\n\nSET default_transaction_read_only = off;\n\n-- contents of plate\n")
          and text.startswith("--\n-- Vortaq database cluster dump\n--\n\n")
          and text.count("-- Vortaq database cluster dump\n") == 1 and "dump complete" not in text,
          "the script of a failed run: %r" % text[-200:])
    # a database name that a \connect line cannot carry
    sql(a, "template1", 'CREATE DATABASE "two\nlines"')
    del env["VQ_TEST_CHILD_FAIL"]
    got = dumpall(recorder, a, "-f", target, env=env)
    check(got == (1, "", 'vq_dumpall: database name contains a newline or carriage return: "two\nlines"\n'),
          "a name of two lines: %r" % (got,))
    sql(a, "template1", 'DROP DATABASE "two\nlines"')
    return text


def fresh_cluster(work, name):
    """A server on a cluster made afresh by vq_mkcluster."""
    srv = vqmaster_server.Server(work, name)
    for entry in os.listdir(srv.dir):
        path = os.path.join(srv.dir, entry)
        shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
    made = subprocess.run([os.path.join(BUILD, "bin", "vq_mkcluster"), "-D", srv.dir, "--no-locale", "-U", USER,
                           "--nosync"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, **vqmaster_server.server_account())
    check(made.returncode == 0, "vq_mkcluster: %s" % made.stdout.decode(errors="replace"))
    return srv.start()


def roundtrip_case(work, a, recorder, globals_script, full_script):
    """The script restored into a fresh cluster dumps the same again."""
    # the tablespace's location is free again once its tablespace is gone
    location = sql(a, "template1", "SELECT vq_tablespace_location(oid) FROM vq_tablespace "
                   "WHERE spcname = 'space one'").strip()
    sql(a, "template1", "DROP DATABASE \"we ird's db\"")
    sql(a, "template1", 'DROP TABLESPACE "space one"')
    check(os.listdir(location) == [], "the location is not empty: %r" % os.listdir(location))
    b = fresh_cluster(work, "b")
    try:
        err = restore(b, full_script)
        check(err == 'ERROR:  role "%s" already exists\n' % USER, "restore: %r" % err)
        rc, again, err = dumpall(recorder, b, "-g")
        check(rc == 0 and again == globals_script, "-g of the restored cluster differs:\n%s\n----\n%s"
              % (globals_script, again))
        target = os.path.join(work, "again.sql")
        env = dict(os.environ, VQ_TEST_CHILD_LOG=os.path.join(work, "again.log"))
        rc, out, err = dumpall(recorder, b, "-f", target, env=env)
        with open(target) as f:
            text = f.read()
        check(rc == 0 and text == full_script, "the whole script of the restored cluster differs: %s\n%s\n----\n%s"
              % (err, full_script, text))
    finally:
        b.stop()


# Objects of several databases for the round trip through the real vq_dump:
# a tablespace holding a database and a table, data in each database, and a
# database whose name a shell would take apart.
REAL_GLOBALS = """
CREATE TABLESPACE "space two" OWNER carol LOCATION '%(location)s';
ALTER TABLESPACE "space two" SET (random_page_cost = 2);
GRANT CREATE ON TABLESPACE "space two" TO bob;
COMMENT ON TABLESPACE "space two" IS 'the second';
CREATE DATABASE "in space" OWNER bob TABLESPACE "space two";
CREATE DATABASE %(shell)s;
ALTER ROLE ops IN DATABASE "in space" SET work_mem = '7MB';
ALTER DATABASE "in space" SET search_path = notes, public;
"""
REAL_OBJECTS = [
    ("shop", "CREATE TABLE goods (id integer PRIMARY KEY, name text);"
             "INSERT INTO goods VALUES (1, 'pen'), (2, 'it''s ink');"
             "CREATE TABLE stock (id integer REFERENCES goods, count integer) TABLESPACE \"space two\";"
             "INSERT INTO stock VALUES (1, 10), (2, 20);"
             "CREATE VIEW goods_v AS SELECT name FROM goods;"
             "CREATE SEQUENCE orders_seq START 5;"
             "GRANT SELECT ON goods TO bob;"),
    ("in space", "CREATE SCHEMA notes AUTHORIZATION bob;"
                 "CREATE TABLE notes.lines (n integer, t text);"
                 "INSERT INTO notes.lines VALUES (1, 'first'), (2, NULL);"
                 "CREATE FUNCTION notes.twice(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ select 2 * $1 $$;"),
    ("vortaq", "CREATE TABLE kept (k text); INSERT INTO kept VALUES ('in vortaq');"),
]
# Read from both clusters after the restore: what the script must carry across.
# A privilege list is compared as a set: the script revokes and grants in an
# order of its own, so a restored list may hold the same items in another order.
SORTED_ACL = "array_to_string(array(SELECT a::text FROM unnest(%s) a ORDER BY 1), ' ')"
CLUSTER_STATE = [
    ("roles", "SELECT rolname, rolsuper, rolinherit, rolcreaterole, rolcreatedb, rolcanlogin, rolreplication, "
              "rolconnlimit, rolpassword, rolvaliduntil, shobj_description(oid, 'vq_authid') FROM vq_authid "
              "ORDER BY 1"),
    ("memberships", "SELECT r.rolname, m.rolname, a.admin_option, g.rolname FROM vq_auth_members a "
                    "JOIN vq_authid r ON r.oid = a.roleid JOIN vq_authid m ON m.oid = a.member "
                    "LEFT JOIN vq_authid g ON g.oid = a.grantor ORDER BY 1, 2"),
    ("tablespaces", "SELECT spcname, vq_get_userbyid(spcowner), %s, spcoptions, vq_tablespace_location(oid), "
                    "shobj_description(oid, 'vq_tablespace') FROM vq_tablespace ORDER BY 1" % SORTED_ACL % "spcacl"),
    ("databases", "SELECT datname, vq_get_userbyid(datdba), vq_encoding_to_char(encoding), datcollate, datctype, "
                  "datistemplate, datallowconn, datconnlimit, %s, "
                  "(SELECT spcname FROM vq_tablespace t WHERE t.oid = d.dattablespace) FROM vq_database d ORDER BY 1"
                  % SORTED_ACL % "datacl"),
    ("settings", "SELECT coalesce(r.rolname, '-'), coalesce(d.datname, '-'), s.setconfig FROM vq_db_role_setting s "
                 "LEFT JOIN vq_authid r ON r.oid = s.setrole LEFT JOIN vq_database d ON d.oid = s.setdatabase "
                 "ORDER BY 1, 2"),
]
ROWS = [("shop", "SELECT id, name FROM goods ORDER BY 1"), ("shop", "SELECT id, count FROM stock ORDER BY 1"),
        ("shop", "SELECT last_value, is_called FROM orders_seq"), ("shop", "SELECT name FROM goods_v ORDER BY 1"),
        ("in space", "SELECT n, t, notes.twice(n) FROM notes.lines ORDER BY 1"),
        ("vortaq", "SELECT k FROM kept"),
        ("shop", "SELECT c.relname, t.spcname FROM vq_class c JOIN vq_tablespace t ON t.oid = c.reltablespace "
                 "ORDER BY 1")]
# A database name holding quotes, blanks and shell expansions: each child must
# get it as one argument, and no shell may run what it holds.
SHELL_NAME = "it's \"q\" $(touch ran) `touch ran2` ;x"


def cluster_state(srv):
    return dict((what, sql(srv, "template1", query)) for what, query in CLUSTER_STATE)


def real_child_case(work, a):
    """With the real vq_dump: the whole cluster, databases included, makes the
    round trip through vqterm into a fresh cluster, written to a file (the
    children append) and to standard output; then a child that fails."""
    if not check(os.path.exists(REAL_DUMP), "vq_dump is not built"):
        return
    restore(a, REAL_GLOBALS % {"location": make_location(a, "space2"), "shell": ident(SHELL_NAME)})
    for db, text in REAL_OBJECTS:
        sql(a, db, text)
    sql(a, SHELL_NAME, "CREATE TABLE t (v text); INSERT INTO t VALUES ('odd')")
    target = os.path.join(work, "real.sql")
    old_mask = os.umask(0)
    try:
        got = run([DUMPALL, "-h", "127.0.0.1", "-p", str(a.port), "-U", USER, "-f", target])
    finally:
        os.umask(old_mask)
    ran = [name for name in ("ran", "ran2") if os.path.exists(os.path.join(work, name))]
    check(ran == [], "a shell ran what the database name holds: %r" % ran)
    if not check(got == (0, "", ""), "vq_dumpall -f with the real vq_dump: %r" % (got,)):
        return
    check(stat.S_IMODE(os.stat(target).st_mode) == 0o600, "mode of -f under umask 0: %o" % os.stat(target).st_mode)
    with open(target) as f:
        first = f.read()
    rc, out, err = dumpall(DUMPALL, a)
    check(rc == 0 and err == "" and out == first, "standard output and -f differ: %s" % err)
    check("\\connect %s\n" % ident(SHELL_NAME) in first and "CREATE TABLE t (" in first,
          "the database of the odd name: %r" % first[-2000:])
    state = cluster_state(a)
    rows = [sql(a, db, query) for db, query in ROWS]
    sql(a, SHELL_NAME, "SELECT 1")
    failing_child_case(work, a)
    # the location is free again once nothing of the cluster uses it
    sql(a, "template1", 'DROP DATABASE "in space"')
    sql(a, "shop", "DROP TABLE stock")
    sql(a, "template1", 'DROP TABLESPACE "space two"')
    c = fresh_cluster(work, "c")
    try:
        err = restore(c, first)
        check(err == 'ERROR:  role "%s" already exists\n' % USER, "restore of the real script: %r" % err)
        again = cluster_state(c)
        for what, _ in CLUSTER_STATE:
            check(again[what] == state[what], "the %s differ:\n%s----\n%s" % (what, state[what], again[what]))
        for (db, query), wanted in zip(ROWS, rows):
            got = sql(c, db, query)
            check(got == wanted, "%s: %s: %r, not %r" % (db, query, got, wanted))
        rc, second, err = dumpall(DUMPALL, c)
        check(rc == 0 and err == "" and second == first, "the real round trip differs: %s\n%s" %
              (err, "".join(difflib.unified_diff(first.splitlines(True), second.splitlines(True)))))
    finally:
        c.stop()


def failing_child_case(work, a):
    """A real vq_dump that fails (a table lock it may not wait for) ends the run
    with status 1 after the child's own message."""
    holder = a.connect(db="shop")
    try:
        locked = holder.query("BEGIN; LOCK TABLE goods IN ACCESS EXCLUSIVE MODE")
        check(locked[-1] == ("Z", b"T"), "the lock is held: %r" % locked)
        target = os.path.join(work, "failed.sql")
        timeout = "%dms" % int(wire.scaled(1) * 1000)
        got = run([DUMPALL, "-h", "127.0.0.1", "-p", str(a.port), "-U", USER, "-f", target,
                   "--lock-wait-timeout", timeout])
        check(got == (1, "", "vq_dump: [archiver (db)] query failed: ERROR:  canceling statement due to statement "
                      "timeout\nvq_dump: [archiver (db)] query was: LOCK TABLE public.goods IN ACCESS SHARE MODE\n"
                      'vq_dumpall: vq_dump failed on database "shop", exiting\n'), "a failing vq_dump: %r" % (got,))
        with open(target) as f:
            text = f.read()
        check(text.endswith("\\connect shop\n\nSET default_transaction_read_only = off;\n\n")
              and "\\connect plate\n" in text and "Vortaq database cluster dump complete" not in text,
              "the script of the failed run: %r" % text[-300:])
    finally:
        holder.close()


def password_prompt_cases():
    """On a terminal, against a server that asks for a clear-text password: the
    prompt takes up to 1000 bytes, says when it cut, and the server gets them."""
    vqterm_session.VQTERM = DUMPALL  # the pseudo-terminal runs vq_dumpall
    cases = [
        # (options, password the server wants, what is typed, warning expected)
        (["-W"], "p" * 150, "p" * 150, False),
        ([], "q" * 150, "q" * 150, False),
        (["-W"], "x" * 1000, "x" * 1000, False),
        (["-W"], "x" * 1000, "x" * 1005, True),
    ]
    for options, wanted, typed, warned in cases:
        fake = subprocess.Popen([sys.executable, vqterm_session.FAKE, "--auth", "3", "--user", "u", "--password",
                                 wanted, "--empty-results"], stdout=subprocess.PIPE, text=True)
        try:
            port = int(fake.stdout.readline().split()[1])
            con = vqterm_session.Console(["-h", "127.0.0.1", "-p", str(port), "-U", "u", "-r"] + options)
            con.expect("Password: ")
            con.send(typed + "\r")
            got = con.expect("-- Vortaq database cluster dump complete\r\n")
            rc = con.wait()
            check(rc == 0 and "Password: " not in got and "authentication" not in got,
                  "%r, %d typed: status %d, %r" % (options, len(typed), rc, got[:300]))
            check(("vq_dumpall: warning: password cut to 1000 bytes\r\n" in got) == warned,
                  "%r, %d typed: the warning %r" % (options, len(typed), got[:300]))
        finally:
            fake.kill()
            fake.wait()


def body(work):
    os.chdir(work)
    command_line_cases(work)
    password_prompt_cases()
    recorder = program_dir(work, "recorder", RECORDER)
    a = vqmaster_server.Server(work, "a").start()
    try:
        restore(a, GLOBALS % {"location": make_location(a, "space")})
        globals_script = globals_cases(a, recorder)
        env = dict(os.environ, VQ_TEST_CHILD_LOG=os.path.join(work, "first.log"))
        target = os.path.join(work, "first.sql")
        rc, out, err = dumpall(recorder, a, "-f", target, env=env)
        check(rc == 0 and err == "", "the whole script: %s" % err)
        with open(target) as f:
            full_script = f.read()
        output_file_cases(work, a, recorder)
        if globals_script is not None:
            roundtrip_case(work, a, recorder, globals_script, full_script)
        real_child_case(work, a)
    finally:
        a.stop()
    check(vqterm_session.failures == 0, "the terminal checks failed")


sys.exit(vqmaster_server.run_in_work_dir("vq_dumpall", body, prefix="vq_dumpall."))
