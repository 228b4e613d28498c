"""The terminal's describe commands: the catalog queries each listing sends
for every server version band (recorded with -E against the fake server,
which answers any query with an empty result), the same queries run against
a real server, and the listings, details, roles and privileges over a
fixture database with one object of each kind.

    python3 tests/cli/vqterm_describe.py BUILD_DIR [--write-expected]

With --write-expected the recorded query texts are written to
tests/cli/expected/vqterm_describe/ instead of being compared.
Outputs are compared byte for byte.
"""

import json
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import vqterm_session as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
EXPECTED = os.path.join(HERE, "expected", "vqterm_describe")
WRITE = "--write-expected" in sys.argv[2:]

# Every listing with the variants whose query differs: verbose columns,
# kind letters, patterns (with and without a schema part) and S.
LISTINGS = [
    "\\d", "\\d+", "\\dS", "\\dt", "\\dtS+", "\\di", "\\dvm", "\\dsE", "\\dt public.*",
    "\\da", "\\daS x*",
    "\\df", "\\df+", "\\dfa", "\\dfn", "\\dft", "\\dfw", "\\dfnt f*", "\\dfS+",
    "\\do", "\\do +", "\\doS",
    "\\dd", "\\dd foo",
    "\\dc", "\\dc+",
    "\\dy", "\\dy+ e*",
    "\\dC", "\\dC+ int4",
    "\\dO", "\\dO+ c*",
    "\\dFp", "\\dFd", "\\dFd+", "\\dFt", "\\dFt+", "\\dF", "\\dF eng*",
    "\\deu", "\\deu+", "\\det", "\\det+", "\\dew", "\\dew+", "\\des", "\\des+",
    "\\dx", "\\dx e*",
    "\\db", "\\db+",
    "\\dT", "\\dT+", "\\dTS int*",
    "\\dD", "\\dD+",
    "\\dn", "\\dn+", "\\dnS",
    "\\dL", "\\dL+ sql", "\\dLS",
    "\\du", "\\du+", "\\dg joe",
    "\\drds", "\\drds joe", "\\drds joe db*",
    "\\l", "\\l+", "\\list t*",
    "\\dp", "\\z t", "\\dp vq_catalog.*",
    "\\ddp", "\\ddp joe",
]
# The details: their first query, the only one an empty answer lets through.
DETAILS = ["\\d t", "\\dS+ vq_class", "\\dFp+", "\\dF+ english", "\\dx+", "\\dx+ nosuch"]
BANDS = [("8.3.0", "80300"), ("8.4.0", "80400"), ("9.0.0", "90000"), ("9.1.0", "90100"),
         ("9.2.0", "90200"), ("9.3.12", "90300")]


def vqterm_merged(args, stdin_text):
    """vqterm's standard output and error on one stream, in the order written."""
    p = subprocess.run([vs.VQTERM] + list(args), input=stdin_text.encode(), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=wire.scaled(120))
    return p.returncode, p.stdout.decode()


def script_of(commands):
    return "".join("\\echo '==== %s'\n%s\n" % (c.replace("\\", "\\\\"), c) for c in commands)


def fake_server(version):
    fake = subprocess.Popen([sys.executable, vs.FAKE, "--user", "u", "--server-version", version,
                             "--empty-results"], stdout=subprocess.PIPE, text=True)
    return fake, int(fake.stdout.readline().split()[1])


def band_cases():
    """The query texts of every listing per server version band."""
    for version, band in BANDS:
        fake, port = fake_server(version)
        try:
            rc, out = vqterm_merged(["-X", "-E", "-h", "127.0.0.1", "-p", str(port), "-U", "u", "-d", "db"],
                                    script_of(LISTINGS + DETAILS))
        finally:
            fake.kill()
            fake.wait()
        path = os.path.join(EXPECTED, band + ".out")
        if WRITE:
            os.makedirs(EXPECTED, exist_ok=True)
            with open(path, "w") as f:
                f.write(out)
            continue
        with open(path) as f:
            want = f.read()
        if not check(out == want, "band %s: the queries differ from %s" % (band, path)):
            got_lines, want_lines = out.splitlines(), want.splitlines()
            for i, (g, w) in enumerate(zip(got_lines, want_lines)):
                if g != w:
                    print("  first difference at line %d:\n  got:  %r\n  want: %r" % (i + 1, g, w),
                          file=sys.stderr)
                    break


def refusal_cases():
    """Refusals of old servers: a message, no query sent, status of the command."""
    cases = [
        # (server version, command, error line)
        ("8.3.0", "\\dfw", '\\df does not take a "w" option with server version 8.3\n'),
        ("9.3.12", "\\dfx", "\\df only takes [antwS+] as options\n"),
        ("9.3.12", "\\dfan+x", "\\df only takes [antwS+] as options\n"),
        ("9.0.0", "\\dO", "The server (version 9.0) does not support collations.\n"),
        ("8.2.0", "\\dF", "The server (version 8.2) does not support full text search.\n"),
        ("8.3.0", "\\deu", "The server (version 8.3) does not support user mappings.\n"),
        ("9.0.0", "\\det", "The server (version 9.0) does not support foreign tables.\n"),
        ("8.3.0", "\\dew", "The server (version 8.3) does not support foreign-data wrappers.\n"),
        ("8.3.0", "\\des", "The server (version 8.3) does not support foreign servers.\n"),
        ("9.0.0", "\\dx+", "The server (version 9.0) does not support extensions.\n"),
        ("8.4.0", "\\ddp", "The server (version 8.4) does not support altering default privileges.\n"),
    ]
    for version, command, message in cases:
        fake, port = fake_server(version)
        try:
            got = vs.vqterm(["-X", "-E", "-h", "127.0.0.1", "-p", str(port), "-U", "u", "-d", "db",
                             "-c", command])
        finally:
            fake.kill()
            fake.wait()
        check(got == (0, "", message), "%s on %s: %r" % (command, version, got))
    # \drds before 9.0 says so on the query output and fails.
    fake, port = fake_server("8.4.0")
    try:
        got = vs.vqterm(["-X", "-h", "127.0.0.1", "-p", str(port), "-U", "u", "-d", "db", "-c", "\\drds"])
    finally:
        fake.kill()
        fake.wait()
    check(got == (1, "No per-database role settings support in this server version.\n", ""),
          "\\drds on 8.4: %r" % (got,))


# Canned catalog rows for the objects our server cannot make yet.
FAKE_ROWS = [
    ["SELECT e.extname AS", ["Name", "Version", "Schema", "Description"],
     [["hstore", "1.1", "public", "key and value pairs"]]],
    ["SELECT e.extname, e.oid", ["extname", "oid"], [["hstore", "16400"], ["ltree", "16500"]]],
    ["SELECT vq_catalog.vq_describe_object", ["Object Description"],
     [["function hstore_in(cstring)"], ["type hstore"]]],
    ["SELECT c.oid, c.cfgname", ["oid", "cfgname", "nspname", "prsname", "pnspname"],
     [["3748", "english", "public", "default", None]]],
    ["SELECT \n  ( SELECT t.alias", ["Token", "Dictionaries"],
     [["asciiword", "english_stem"], ["email", "simple"]]],
]


def fake_detail_cases(work):
    """\\dx, \\dx+ and \\dF+ over canned rows: titles, headers and the loop over objects."""
    rows = os.path.join(work, "rows.json")
    with open(rows, "w") as f:
        json.dump(FAKE_ROWS, f)
    fake = subprocess.Popen([sys.executable, vs.FAKE, "--user", "u", "--rows", rows, "--empty-results"],
                            stdout=subprocess.PIPE, text=True)
    try:
        port = int(fake.stdout.readline().split()[1])
        cases = [
            ("\\dx", "          List of installed extensions\n"
                     "  Name  | Version | Schema |     Description     \n"
                     "--------+---------+--------+---------------------\n"
                     " hstore | 1.1     | public | key and value pairs\n"
                     "(1 row)\n\n"),
            ("\\dx+", "Objects in extension \"hstore\"\n"
                      "     Object Description      \n"
                      "-----------------------------\n"
                      " function hstore_in(cstring)\n"
                      " type hstore\n"
                      "(2 rows)\n\n"
                      "Objects in extension \"ltree\"\n"
                      "     Object Description      \n"
                      "-----------------------------\n"
                      " function hstore_in(cstring)\n"
                      " type hstore\n"
                      "(2 rows)\n\n"),
            # A parser without a schema is named alone.
            ("\\dF+ english", "Text search configuration \"public.english\"\n"
                             "Parser: \"default\"\n"
                             "   Token   | Dictionaries \n"
                             "-----------+--------------\n"
                             " asciiword | english_stem\n"
                             " email     | simple\n\n"),
        ]
        for command, want in cases:
            got = vs.vqterm(["-X", "-h", "127.0.0.1", "-p", str(port), "-U", "u", "-d", "db", "-c", command])
            check(got == (0, want, ""), "%s over canned rows: %r" % (command, got))
    finally:
        fake.kill()
        fake.wait()


def run(srv, args, stdin_text="", db="descdb"):
    return vs.vqterm(["-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U", vqmaster_server.USER, "-d", db]
                     + list(args), stdin_text=stdin_text)


def sql(srv, text, db="descdb"):
    rc, out, err = run(srv, ["-q", "-c", text], db=db)
    check(rc == 0 and err == "", "%r: %r" % (text, (rc, out, err)))


def expect(srv, command, want_out, want_rc=0, want_err="", options=()):
    got = run(srv, list(options) + ["-c", command])
    check(got == (want_rc, want_out, want_err), "%s: got %r\nwant %r" % (command, got, (want_rc, want_out, want_err)))
    return got


def real_server_queries(srv):
    """Every 9.3 listing and detail query runs on our server without an error."""
    commands = list(LISTINGS)
    rc, out = vqterm_merged(["-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U", vqmaster_server.USER,
                             "-d", "descdb", "-v", "ON_ERROR_STOP=0"],
                            script_of(commands + ["\\d t", "\\d+ t", "\\dS+ vq_class", "\\d+ v", "\\d s"]))
    bad = [line for line in out.splitlines() if "ERROR" in line or line.startswith("vqterm:")]
    check(rc == 0 and not bad, "the listings against the server: status %d, %r" % (rc, bad[:10]))


def empty_database_cases(srv):
    expect(srv, "\\dt", "No relations found.\n")
    expect(srv, "\\dt nosuch*", "No matching relations found.\n")
    expect(srv, "\\dt", "      List of relations\n"
                        " Schema | Name | Type | Owner \n"
                        "--------+------+------+-------\n"
                        "(0 rows)\n\n", options=["-q"])
    got = vs.vqterm(["-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U", vqmaster_server.USER, "-l"])
    check(got == (0, "                           List of databases\n"
                     "   Name    |  Owner  | Encoding  | Collate | Ctype | Access privileges \n"
                     "-----------+---------+-----------+---------+-------+-------------------\n"
                     " descdb    | vqsuper | SQL_ASCII | C       | C     | \n"
                     " template0 | vqsuper | SQL_ASCII | C       | C     | \n"
                     " template1 | vqsuper | SQL_ASCII | C       | C     | \n"
                     " vortaq    | vqsuper | SQL_ASCII | C       | C     | \n"
                     "(4 rows)\n\n", ""), "vqterm -l: %r" % (got,))
    # \l with a pattern lists only the matching databases.
    found = [row[0] for row in rows_of(srv, "\\l template*")]
    check(found == ["template0", "template1"], "\\l template*: %r" % found)


FIXTURE = """
create table t (id int primary key, name text collate "C" not null default 'x', n int);
create index t_n on t (n);
create view v as select id, name from t where n > 0;
create sequence s;
create table parent (a int);
create table c1 () inherits (parent);
create table c2 () inherits (parent);
create table c3 () inherits (parent);
create table longdef (a text default '%s');
create schema joe;
create role joe;
create role plain login;
create role boss superuser login connection limit 5 valid until '2030-01-02 03:04:05+00';
create role lurker nologin;
create role heir noinherit login;
grant select, insert on t to plain;
alter default privileges for role joe grant select on tables to plain;
alter default privileges in schema joe grant insert on tables to plain;
alter role plain in database descdb set work_mem = '2MB';
create table k (id int primary key);
create table r (id int references k, c int check (c > 0) constraint c_small check (c < 100), u int unique);
create unique index r_part on r (c) where c > 5;
cluster r using r_u_key;
create rule rr as on update to r do instead nothing;
grant select (c, u) on r to plain;
comment on constraint c_small on r is 'keeps c small';
create table tg (a int);
create function tr() returns trigger as 'vq_test_plugin', 'trigger_recorder' language c;
create trigger tg_on before insert on tg for each row execute procedure tr();
create trigger tg_off after delete on tg for each statement execute procedure tr();
alter table tg disable trigger tg_off;
""" % ("y" * 130)


def fixture(srv):
    for statement in FIXTURE.strip().splitlines():
        sql(srv, statement)


def names_of(srv, command):
    """The first two fields of each row a listing prints (tuples only)."""
    return [row[:2] for row in rows_of(srv, command)]


def rows_of(srv, command):
    """The rows of a listing as tuples of fields without their padding,
    whether or not the unaligned printer pads them."""
    rc, out, err = run(srv, ["-t", "-A", "-c", command])
    check(rc == 0 and err == "", "%s: %r" % (command, (rc, out, err)))
    return [tuple(f.strip() for f in line.split("|")) for line in out.splitlines() if line.strip()]


def listing_cases(srv):
    user_relations = [("public", n) for n in ["c1", "c2", "c3", "k", "longdef", "parent", "r", "s", "t", "tg", "v"]]
    check(names_of(srv, "\\d") == user_relations, "\\d: %r" % names_of(srv, "\\d"))
    indexes = names_of(srv, "\\di")
    check(indexes == [("public", n) for n in ["k_pkey", "r_part", "r_u_key", "t_n", "t_pkey"]], "\\di: %r" % indexes)
    check(names_of(srv, "\\dsv") == [("public", "s"), ("public", "v")], "\\dsv")
    for command in ["\\dtS", "\\dt vq_catalog.*"]:
        found = names_of(srv, command)
        check(("vq_catalog", "vq_class") in found and ("vq_catalog", "vq_proc") in found,
              "%s lists the catalogs: %r" % (command, found[:5]))
        check(not [n for n in found if n[0] == "vq_toast"], "%s lists no vq_toast table" % command)
        check((command == "\\dtS") == (("public", "t") in found), "%s and the user's table" % command)
    expect(srv, "\\dn", " List of schemas\n"
                        "  Name  |  Owner  \n"
                        "--------+---------\n"
                        " joe    | vqsuper\n"
                        " public | vqsuper\n"
                        "(2 rows)\n\n")
    schemas = [n[0] for n in names_of(srv, "\\dnS")]
    check(schemas == ["joe", "public", "vq_catalog", "vq_toast"], "\\dnS: %r" % schemas)
    expect(srv, "\\dfx", "", 0, "\\df only takes [antwS+] as options\n")
    # A pattern's regular-expression characters other than the wildcards match themselves for \do.
    ops = {n[1] for n in names_of(srv, "\\do +")}
    check(ops == {"+"}, "\\do +: %r" % ops)
    casts = names_of(srv, "\\dC int4")
    check(casts and all("integer" in c for c in casts), "\\dC int4 lists casts from and to int4: %r" % casts[:4])


def detail_cases(srv):
    expect(srv, "\\d t_pkey", "     Index \"public.t_pkey\"\n"
                              " Column |  Type   | Definition \n"
                              "--------+---------+------------\n"
                              " id     | integer | id\n"
                              "primary key, btree, for table \"public.t\"\n\n")
    table_t = ("                    Table \"public.t\"\n"
               " Column |  Type   |              Modifiers               \n"
               "--------+---------+--------------------------------------\n"
               " id     | integer | not null\n"
               " name   | text    | collate C not null default 'x'::text\n"
               " n      | integer | \n"
               "Indexes:\n"
               "    \"t_pkey\" PRIMARY KEY, btree (id)\n"
               "    \"t_n\" btree (n)\n\n")
    expect(srv, "\\d t", table_t)
    # Never expanded, never a row count, whatever the settings say.
    expect(srv, "\\d t", table_t, options=["-x", "-P", "footer=on"])
    expect(srv, "\\d parent", "    Table \"public.parent\"\n"
                              " Column |  Type   | Modifiers \n"
                              "--------+---------+-----------\n"
                              " a      | integer | \n"
                              "Number of child tables: 3 (Use \\d+ to list them.)\n\n")
    expect(srv, "\\d+ parent", "                        Table \"public.parent\"\n"
                               " Column |  Type   | Modifiers | Storage | Stats target | Description \n"
                               "--------+---------+-----------+---------+--------------+-------------\n"
                               " a      | integer |           | plain   |              | \n"
                               "Child tables: c1,\n"
                               "              c2,\n"
                               "              c3\n"
                               "Has OIDs: no\n\n")
    found = rows_of(srv, "\\d longdef")
    check(found == [("a", "text", "default '" + "y" * 127)], "\\d longdef: %r" % found)
    expect(srv, "\\d+ v", "                    View \"public.v\"\n"
                          " Column |  Type   | Modifiers | Storage  | Description \n"
                          "--------+---------+-----------+----------+-------------\n"
                          " id     | integer |           | plain    | \n"
                          " name   | text    | collate C | extended | \n"
                          "View definition:\n"
                          " SELECT t.id,\n"
                          "    t.name\n"
                          "   FROM t\n"
                          "  WHERE t.n > 0;\n\n")
    found = rows_of(srv, "\\d s")
    check(found[:2] == [("sequence_name", "name", "s"), ("last_value", "bigint", "1")], "\\d s: %r" % found)
    # The footers of a table's indexes, constraints and rules, and of the table it references.
    expect(srv, "\\d r", "       Table \"public.r\"\n"
                         " Column |  Type   | Modifiers \n"
                         "--------+---------+-----------\n"
                         " id     | integer | \n"
                         " c      | integer | \n"
                         " u      | integer | \n"
                         "Indexes:\n"
                         "    \"r_part\" UNIQUE, btree (c) WHERE c > 5\n"
                         "    \"r_u_key\" UNIQUE CONSTRAINT, btree (u) CLUSTER\n"
                         "Check constraints:\n"
                         "    \"c_small\" CHECK (c < 100)\n"
                         "    \"r_c_check\" CHECK (c > 0)\n"
                         "Foreign-key constraints:\n"
                         "    \"r_id_fkey\" FOREIGN KEY (id) REFERENCES k(id)\n"
                         "Rules:\n"
                         "    rr AS\n"
                         "    ON UPDATE TO r DO INSTEAD NOTHING\n\n")
    expect(srv, "\\d k", "       Table \"public.k\"\n"
                         " Column |  Type   | Modifiers \n"
                         "--------+---------+-----------\n"
                         " id     | integer | not null\n"
                         "Indexes:\n"
                         "    \"k_pkey\" PRIMARY KEY, btree (id)\n"
                         "Referenced by:\n"
                         "    TABLE \"r\" CONSTRAINT \"r_id_fkey\" FOREIGN KEY (id) REFERENCES k(id)\n\n")
    expect(srv, "\\d tg", "      Table \"public.tg\"\n"
                          " Column |  Type   | Modifiers \n"
                          "--------+---------+-----------\n"
                          " a      | integer | \n"
                          "Triggers:\n"
                          "    tg_on BEFORE INSERT ON tg FOR EACH ROW EXECUTE PROCEDURE tr()\n"
                          "Disabled triggers:\n"
                          "    tg_off AFTER DELETE ON tg FOR EACH STATEMENT EXECUTE PROCEDURE tr()\n\n")
    expect(srv, "\\d r_part", "     Index \"public.r_part\"\n"
                              " Column |  Type   | Definition \n"
                              "--------+---------+------------\n"
                              " c      | integer | c\n"
                              "unique, btree, for table \"public.r\", predicate (c > 5)\n\n")
    expect(srv, "\\dd", "              Object descriptions\n"
                        " Schema |  Name   |   Object   |  Description  \n"
                        "--------+---------+------------+---------------\n"
                        " public | c_small | constraint | keeps c small\n"
                        "(1 row)\n\n")
    expect(srv, "\\d nosuch", "", 1, "Did not find any relation named \"nosuch\".\n")
    expect(srv, "\\d nosuch", "", 1, "", options=["-q"])
    rc, out, err = run(srv, ["-c", "\\dF+ simple"])
    check(rc == 0 and out.startswith("Text search configuration \"vq_catalog.simple\"\n"
                                     "Parser: \"vq_catalog.default\"\n"
                                     "      Token      | Dictionaries \n")
          and " asciiword       | simple\n" in out and "rows)" not in out, "\\dF+ simple: %r" % ((rc, out, err),))
    rc, out, err = run(srv, ["-c", "\\dFp+"])
    check(rc == 0 and " Get next token  | prsd_nexttoken | \n" in out
          and "Token types for parser \"vq_catalog.default\"" in out and " asciiword       | Word, all ASCII\n" in out,
          "\\dFp+: %r" % ((rc, out, err),))


def role_cases(srv):
    expect(srv, "\\du", "                             List of roles\n"
                        " Role name |                   Attributes                   | Member of \n"
                        "-----------+------------------------------------------------+-----------\n"
                        " boss      | Superuser                                     +| {}\n"
                        "           | 5 connections                                 +| \n"
                        "           | Password valid until 2030-01-02 03:04:05+00    | \n"
                        " heir      | No inheritance                                 | {}\n"
                        " joe       | Cannot login                                   | {}\n"
                        " lurker    | Cannot login                                   | {}\n"
                        " plain     |                                                | {}\n"
                        " vqsuper   | Superuser, Create role, Create DB, Replication | {}\n\n")
    expect(srv, "\\drds nosuch", "No matching settings found.\n")
    expect(srv, "\\drds nosuch", "      List of settings\n"
                                 " Role | Database | Settings \n"
                                 "------+----------+----------\n"
                                 "(0 rows)\n\n", options=["-q"])
    expect(srv, "\\drds p* desc*", "        List of settings\n"
                                   " Role  | Database |   Settings   \n"
                                   "-------+----------+--------------\n"
                                   " plain | descdb   | work_mem=2MB\n"
                                   "(1 row)\n\n")
    expect(srv, "\\drds p* nosuch", "No matching settings found.\n")
    # joe is both a role with default privileges and a schema with others.
    expect(srv, "\\ddp joe", "          Default access privileges\n"
                             "  Owner  | Schema | Type  | Access privileges \n"
                             "---------+--------+-------+-------------------\n"
                             " joe     |        | table | joe=arwdDxt/joe  +\n"
                             "         |        |       | plain=r/joe\n"
                             " vqsuper | joe    | table | plain=a/vqsuper\n"
                             "(2 rows)\n\n")
    expect(srv, "\\z t", "                             Access privileges\n"
                         " Schema | Name | Type  |    Access privileges    | Column access privileges \n"
                         "--------+------+-------+-------------------------+--------------------------\n"
                         " public | t    | table | vqsuper=arwdDxt/vqsuper+| \n"
                         "        |      |       | plain=ar/vqsuper        | \n"
                         "(1 row)\n\n")
    expect(srv, "\\dp r", "                          Access privileges\n"
                          " Schema | Name | Type  | Access privileges | Column access privileges \n"
                          "--------+------+-------+-------------------+--------------------------\n"
                          " public | r    | table |                   | c:                      +\n"
                          "        |      |       |                   |   plain=r/vqsuper       +\n"
                          "        |      |       |                   | u:                      +\n"
                          "        |      |       |                   |   plain=r/vqsuper\n"
                          "(1 row)\n\n")
    check(not [n for n in names_of(srv, "\\dp") if n[0].startswith("vq_")], "\\dp hides the vq_ schemas")
    check(("vq_catalog", "vq_class") in names_of(srv, "\\dp vq_catalog.*"), "\\dp vq_catalog.*")


def main():
    if WRITE:
        band_cases()
        return 0
    band_cases()
    refusal_cases()
    work = tempfile.mkdtemp(prefix="vqterm_describe.")
    os.chmod(work, 0o755)
    srv = None
    try:
        fake_detail_cases(work)
        # The test plug-in supplies a trigger function.
        plugins = "%s:%s" % (os.path.join(vs.BUILD, "lib", "vortaq"), os.path.join(vs.BUILD, "tests", "lib"))
        srv = vqmaster_server.Server(work, "main", extra_args=["-c", "dynamic_library_path=" + plugins]).start()
        if vqmaster_server.failures == 0:
            sql(srv, "create database descdb", db="template1")
            empty_database_cases(srv)
            fixture(srv)
            listing_cases(srv)
            detail_cases(srv)
            role_cases(srv)
            real_server_queries(srv)
        else:
            check(False, "the server did not start")
    finally:
        if srv is not None:
            srv.stop()
        wire.remove_work_dir(work, vs.failures > 0)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("vqterm describe: all checks passed")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
