"""vq_dump's catalog side end to end: vq_dump reads the catalog of a real
server (`vortaq` on a copy of the run's test cluster) and writes its
entries, which vq_restore lists, turns into scripts or restores into a fresh
database; the older servers' catalog queries run against the scripted fake
server and are compared with a golden file.

    python3 tests/cli/vq_dump_catalog_server.py BUILD_DIR

Standard error and exit statuses are compared exactly.  The lock case holds
a lock on a connection of its own; the dump fails by its own statement
time-out, nothing here waits on time.  The entries an archive holds are read
back with `vq_restore -l -v`, dependencies by name.
"""

import json
import os
import re
import resource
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
DUMP = os.path.join(BUILD, "bin", "vq_dump")
RESTORE = os.path.join(BUILD, "bin", "vq_restore")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
FAKE = os.path.join(HERE, "lib", "wq_fake_server.py")
GOLDEN = os.path.join(HERE, "expected", "vq_dump_catalog_queries.txt")
check = vqmaster_server.check
USER = vqmaster_server.USER
WORK = None

FIXTURE = """
CREATE SCHEMA shop;
CREATE TABLE shop.people (id integer PRIMARY KEY, name text NOT NULL DEFAULT 'x', CHECK (id > 0));
CREATE TABLE shop.kids (extra integer) INHERITS (shop.people);
CREATE TABLE items (n integer, price numeric, flag boolean, f float8, note text);
CREATE TABLE nothing ();
CREATE TABLE gone (a integer, b integer);
ALTER TABLE gone DROP COLUMN a;
ALTER TABLE gone DROP COLUMN b;
CREATE UNLOGGED TABLE scratch (a integer);
CREATE VIEW v AS SELECT n FROM items;
CREATE DOMAIN posint AS integer CHECK (VALUE > 0);
CREATE SEQUENCE s OWNED BY items.n;
ALTER TABLE shop.kids ALTER COLUMN name DROP DEFAULT;
CREATE MATERIALIZED VIEW mv1 AS SELECT n FROM items;
CREATE MATERIALIZED VIEW mv2 AS SELECT n FROM mv1;
CREATE MATERIALIZED VIEW mv3 AS SELECT n FROM items WITH NO DATA;
CREATE MATERIALIZED VIEW mv4 AS SELECT n FROM mv3 WITH NO DATA;
INSERT INTO shop.people VALUES (1, 'Ann'), (2, 'O''Brien');
INSERT INTO shop.kids VALUES (3, 'Kid', 7);
INSERT INTO items VALUES (1, 2.5, true, -1.5e10, 'tab\there'), (2, NULL, false, 'NaN', NULL),
    (3, NULL, NULL, -1.5e300, NULL);
INSERT INTO nothing DEFAULT VALUES;
INSERT INTO scratch VALUES (1);
COMMENT ON TABLE items IS 'the items';
COMMENT ON COLUMN items.price IS 'in euro';
GRANT SELECT ON items TO PUBLIC;
"""


def run(args, input_bytes=None):
    p = subprocess.run(args, input=input_bytes, capture_output=True, timeout=wire.scaled(300))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def dump(srv, db, *args):
    return run([DUMP, "-p", str(srv.port), "-U", USER] + list(args) + [db])


def sql(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-t", "-A", "-p", str(srv.port), "-U", USER, "-d", db, "-c", text])
    check(rc == 0 and err == "", "vqterm %r: %s" % (text, err))
    return out


def script(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-p", str(srv.port), "-U", USER, "-d", db],
                       input_bytes=text.encode())
    check(rc == 0, "script into %s: %s" % (db, err))


def command_line_cases():
    rc, out, err = run([DUMP, "-F", "x", "db"])
    check((rc, out, err) == (1, "", 'vq_dump: invalid output format "x" specified\n'), "-F x: %r" % ((rc, out, err),))
    rc, out, err = run([DUMP, "-F", "CUST", "db"])
    check((rc, err) == (1, 'vq_dump: invalid output format "CUST" specified\n'), "-F CUST: %r" % err)
    rc, out, err = run([DUMP, "--help"])
    check(rc == 0 and err == "" and out.startswith("vq_dump dumps a database as a text file or to other formats.\n\n"
                                                   "Usage:\n  vq_dump [OPTION]... [DBNAME]\n")
          and "  --lock-wait-timeout=TIMEOUT  fail after waiting TIMEOUT for a table lock\n" in out
          and "If no database name is supplied, then the VQDATABASE environment\nvariable value is used.\n" in out,
          "--help: %r" % out[:200])


# An entry of `vq_restore -l`: dump ID, catalog OIDs, kind, schema or "-", tag, owner.
TOC_LINE = re.compile(r"^(\d+); \d+ \d+ (.+?) (-|public|shop|vq_catalog|orphaned|information_schema) (.*) (\S*)$")


def toc_entries(args):
    """The entries of the custom archive that vq_dump ARGS writes, as lines "KIND schema.tag -> KIND schema.tag ..."
    (the dependencies by name, as dump IDs follow the server's catalog); (status, standard error, lines)."""
    path = os.path.join(WORK, "toc.dump")
    rc, out, err = run([DUMP, "-F", "c", "-f", path] + list(args))
    if rc != 0:
        return rc, err, []
    rc, out, list_err = run([RESTORE, "-l", "-v", path])
    check(rc == 0 and list_err == "", "vq_restore -l: %s" % list_err)
    names = {}
    entries = []
    for line in out.splitlines():
        m = TOC_LINE.match(line)
        if m:
            dump_id, kind, schema, tag = m.group(1), m.group(2), m.group(3), m.group(4)
            names[dump_id] = "%s %s" % (kind, tag if schema == "-" else schema + "." + tag)
            entries.append([dump_id, []])
        elif line.startswith(";\tdepends on:"):
            entries[-1][1] = line.split(":")[1].split()
        else:
            check(line.startswith(";"), "unexpected listing line %r" % line)
    # a dependency on an item the archive does not hold keeps its dump ID
    return 0, err, [" -> ".join([names[i]] + [names.get(d, "?") for d in deps]) for i, deps in entries]


def listing(srv, *args):
    rc, err, lines = toc_entries(["-p", str(srv.port), "-U", USER] + list(args) + ["src"])
    check(rc == 0 and err == "", "listing %r: %s" % (args, err))
    return lines


def has(lines, prefix):
    return any(line.startswith(prefix) for line in lines)


ITEMS_GOLDEN = os.path.join(HERE, "expected", "vq_dump_catalog_items.txt")


def registry_cases(srv):
    lines = listing(srv)
    text = "".join(line + "\n" for line in lines)
    with open(ITEMS_GOLDEN) as f:
        golden = f.read()
    if text != golden:
        with open(os.path.join(WORK, "items.out"), "w") as f:
            f.write(text)
    check(text == golden, "the entries differ from %s (see items.out)" % ITEMS_GOLDEN)
    for wanted in ["SCHEMA public", "SCHEMA shop",
                   # the child's purely inherited column keeps the parent's default, separately
                   "DEFAULT shop.name -> TABLE shop.kids",
                   "CONSTRAINT shop.people_pkey -> TABLE shop.people",
                   "VIEW public.v -> TABLE public.items",
                   "TABLE DATA public.items -> TABLE public.items",
                   "SEQUENCE SET public.s -> SEQUENCE public.s"]:
        check(has(lines, wanted), "listing lacks %r" % wanted)
    # the built-in schemas, the index of the key, the view's rule and a view's data have no entries
    for unwanted in ["SCHEMA vq_catalog", "SCHEMA information_schema", "INDEX ", "RULE ", "TABLE DATA public.v ",
                     "DEFAULT shop.name -> TABLE shop.people", "BLOBS"]:
        check(not has(lines, unwanted), "listing has %r" % unwanted)
    out = plain(srv, "src")
    for wanted in ["CREATE TABLE kids (\n    extra integer\n)\nINHERITS (people);\n",
                   "CREATE TABLE people (\n    id integer NOT NULL,\n    name text DEFAULT 'x'::text NOT NULL,\n",
                   "ALTER TABLE ONLY kids ALTER COLUMN name SET DEFAULT NULL;\n",
                   "ALTER TABLE ONLY people\n    ADD CONSTRAINT people_pkey PRIMARY KEY (id);\n",
                   "CREATE VIEW v AS\n"]:
        check(wanted in out, "plain dump lacks %r" % wanted)
    # a refresh follows the refresh of the view it reads; unpopulated views are not refreshed
    check(has(lines, "MATERIALIZED VIEW DATA public.mv2 -> MATERIALIZED VIEW public.mv2 -> "
                     "MATERIALIZED VIEW DATA public.mv1")
          and not has(lines, "MATERIALIZED VIEW DATA public.mv3") and not has(lines, "MATERIALIZED VIEW DATA public.mv4"),
          "refresh items: %r" % [line for line in lines if line.startswith("MATERIALIZED VIEW DATA")])
    lines = listing(srv, "--no-unlogged-table-data")
    check(has(lines, "TABLE public.scratch") and not has(lines, "TABLE DATA public.scratch"),
          "unlogged table data with --no-unlogged-table-data")
    # -t: the schemas are not dumped, the table and its owned sequence are
    lines = listing(srv, "-t", "items")
    for wanted in ["TABLE public.items", "SEQUENCE public.s", "TABLE DATA public.items"]:
        check(has(lines, wanted), "-t items lacks %r" % wanted)
    check(not has(lines, "SCHEMA ") and not has(lines, "TABLE DATA shop.people"), "-t items: %r" % lines)
    lines = listing(srv, "-n", "shop", "-N", "shop")
    check(not has(lines, "SCHEMA ") and not has(lines, "TABLE "), "-n shop -N shop: %r" % lines)
    rc, out, err = dump(srv, "src", "-s", "-n", "vq_catalog")
    check(rc == 0 and "CREATE SCHEMA vq_catalog;\n" in out, "-n vq_catalog: %r" % ((rc, err),))
    rc, out, err = dump(srv, "src", "-t", "no_such_table")
    check((rc, err) == (1, "vq_dump: No matching tables were found\n"), "-t no_such_table: %r" % err)
    rc, out, err = dump(srv, "src", "-v")
    check(rc == 0 and err.startswith("vq_dump: reading extensions\nvq_dump: identifying extension members\n"
                                     "vq_dump: reading schemas\nvq_dump: reading user-defined tables\n")
          and 'vq_dump: finding the columns and types of table "items"\n' in err
          and "vq_dump: reading triggers\nvq_dump: reading rewrite rules\n" in err, "-v: %r" % err[-300:])


def plain(srv, db, *args):
    rc, out, err = dump(srv, db, "-F", "p", *args)
    check(rc == 0 and err == "", "plain dump of %s %r: %s" % (db, args, err))
    return out


def data_cases(srv):
    out = plain(srv, "src")
    check("COPY items (n, price, flag, f, note) FROM stdin;\n1\t2.5\tt\t-15000000000\ttab\\there\n" in out,
          "COPY data of items: %r" % out[:2000])
    check("COPY gone  FROM stdin;\n" in out, "all columns dropped: %r" % out)
    rc, out, err = dump(srv, "src", "-F", "p", "-v", "-t", "items")
    check(rc == 0 and "vq_dump: dumping contents of table items\n" in err, "-v data progress: %r" % err[-400:])
    check("REVOKE ALL ON TABLE items FROM PUBLIC;\n" in out and "GRANT SELECT ON TABLE items TO PUBLIC;\n" in out,
          "ACL of items")
    check("COMMENT ON TABLE items IS 'the items';\n" in out and "COMMENT ON COLUMN items.price IS 'in euro';\n" in out,
          "comments of items")
    check("SET client_encoding = '" in out and "SET standard_conforming_strings = on;\n" in out, "setting entries")
    out = plain(srv, "src", "--inserts")
    check("INSERT INTO items VALUES (1, 2.5, true, -15000000000, 'tab\there');\n" in out
          and "INSERT INTO items VALUES (2, NULL, false, 'NaN', NULL);\n" in out, "INSERT rows: %r" % out[:3000])
    check("INSERT INTO nothing DEFAULT VALUES;\n" in out, "no columns with --inserts")
    # with all the digits the session asks for
    check("INSERT INTO items VALUES (3, NULL, NULL, -1.50000000000000008e+300, NULL);\n" in out,
          "an exponent is written bare")
    out = plain(srv, "src", "-s")
    check("REFRESH MATERIALIZED VIEW" not in out, "a schema-only dump refreshes")
    out = plain(srv, "src")
    check("REFRESH MATERIALIZED VIEW mv1;\n" in out and "REFRESH MATERIALIZED VIEW mv2;\n" in out
          and "REFRESH MATERIALIZED VIEW mv3" not in out and "REFRESH MATERIALIZED VIEW mv4" not in out,
          "refreshes after an unpopulated view: %r" % out[-3000:])
    out = plain(srv, "src", "--column-inserts", "-t", "items")
    check("INSERT INTO items (n, price, flag, f, note) VALUES (1, 2.5, true, -15000000000, 'tab\there');\n" in out,
          "column inserts: %r" % out)
    out = plain(srv, "src", "-x", "-t", "items")
    check("GRANT" not in out, "-x leaves no ACL entries")


def roundtrip_cases(srv):
    """Dump, restore into a fresh database, dump again."""
    first = os.path.join(WORK, "first.dump")
    rc, out, err = dump(srv, "src", "-F", "c", "-f", first)
    check(rc == 0 and err == "", "custom dump: %s" % err)
    sql(srv, "template1", "CREATE DATABASE copy1")
    rc, out, err = run([RESTORE, "-p", str(srv.port), "-U", USER, "-d", "copy1", first])
    check(rc == 0 and err == "", "restore: %s" % err)
    for query in ["SELECT * FROM items ORDER BY n", "SELECT * FROM shop.people ORDER BY id",
                  "SELECT * FROM shop.kids", "SELECT count(*) FROM nothing"]:
        check(sql(srv, "copy1", query) == sql(srv, "src", query), "rows of %r after the restore" % query)
    check(plain(srv, "copy1") == plain(srv, "src"), "second dump differs from the first")


def lock_cases(srv):
    holder = srv.connect(db="src")
    vqmaster_server.run_query(holder, "BEGIN")
    vqmaster_server.run_query(holder, "LOCK TABLE items IN ACCESS EXCLUSIVE MODE")
    rc, out, err = dump(srv, "src", "--lock-wait-timeout", "1000")
    check(rc == 1 and "canceling statement due to statement timeout" in err
          and "LOCK TABLE public.items IN ACCESS SHARE MODE" in err, "lock time-out: %r" % ((rc, err),))
    vqmaster_server.run_query(holder, "COMMIT")
    holder.close()


def large_object_cases(srv):
    sql(srv, "template1", "CREATE DATABASE lobs")
    out = plain(srv, "lobs")
    check("BLOBS" not in out, "BLOBS entry without large objects")
    empty = sql(srv, "lobs", "SELECT lo_create(0)").strip()
    out = plain(srv, "lobs")
    check("SELECT vq_catalog.lo_create('%s');\n" % empty in out, "BLOB entry of an empty large object: %r" % out)
    check("SELECT vq_catalog.lo_open('%s', 131072);\n" % empty in out and "lo_write" not in out,
          "an empty large object has no data: %r" % out)


def block_of(text, name):
    """The paragraph of the entry named NAME in a plain script: its header comment to the next one."""
    start = text.index("-- Name: %s; Type: " % name)
    end = text.find("\n--\n-- Name: ", start)
    return text[start:end if end >= 0 else len(text)]


def preset_cases(srv):
    """The binary-upgrade presets of a relation, its row type and a domain, before each CREATE."""
    def oids(query):
        return sql(srv, "src", query).strip().split("|")

    out = plain(srv, "src", "-s", "--binary-upgrade")
    nothing, toast, row_type, array_type = oids("SELECT c.oid, c.reltoastrelid, t.oid, t.typarray FROM vq_class c "
                                                "JOIN vq_type t ON t.oid = c.reltype WHERE c.relname = 'nothing'")
    check(toast == "0", "the table without columns has a TOAST table")
    block = block_of(out, "nothing")
    check("\n-- For binary upgrade, must preserve vq_class oids\n"
          "SELECT binary_upgrade.set_next_heap_vq_class_oid('%s'::vq_catalog.oid);\n\nCREATE TABLE nothing (\n"
          % nothing in block, "heap line only: %r" % block)
    check("SELECT binary_upgrade.set_next_vq_type_oid('%s'::vq_catalog.oid);\n" % row_type in block
          and "SELECT binary_upgrade.set_next_array_vq_type_oid('%s'::vq_catalog.oid);\n" % array_type in block
          and "set_next_toast" not in block, "row type of the table without TOAST: %r" % block)
    items, toast, toast_index = oids("SELECT c.oid, c.reltoastrelid, t.reltoastidxid FROM vq_class c JOIN vq_class t "
                                     "ON t.oid = c.reltoastrelid WHERE c.relname = 'items'")
    block = block_of(out, "items")
    check("\n-- For binary upgrade, must preserve vq_class oids\n"
          "SELECT binary_upgrade.set_next_heap_vq_class_oid('%s'::vq_catalog.oid);\n"
          "SELECT binary_upgrade.set_next_toast_vq_class_oid('%s'::vq_catalog.oid);\n"
          "SELECT binary_upgrade.set_next_index_vq_class_oid('%s'::vq_catalog.oid);\n\nCREATE TABLE items (\n"
          % (items, toast, toast_index) in block, "presets of a table with TOAST: %r" % block)
    domain, array = oids("SELECT oid, typarray FROM vq_type WHERE typname = 'posint'")
    check(array == "0", "the domain has an array type")
    block = block_of(out, "posint")
    check("\n-- For binary upgrade, must preserve vq_type oid\n"
          "SELECT binary_upgrade.set_next_vq_type_oid('%s'::vq_catalog.oid);\n\nCREATE DOMAIN posint AS integer\n"
          "\tCONSTRAINT posint_check CHECK ((VALUE > 0));\n" % domain in block and "array" not in block,
          "domain without array type, with its check: %r" % block)


def fake_server_cases():
    """The catalog queries of every older server version, against the golden texts."""
    log = os.path.join(WORK, "queries.log")
    rows = os.path.join(WORK, "old_rows.json")
    with open(rows, "w") as f:
        json.dump(old_server_rows(), f)
    got = []
    for version in ["7.0.0", "7.1.0", "7.3.0", "8.0.0", "8.1.0", "8.4.0", "9.0.0", "9.1.0", "9.2.0"]:
        if os.path.exists(log):
            os.remove(log)
        fake = subprocess.Popen([sys.executable, FAKE, "--empty-results", "--server-version", version,
                                 "--user", USER, "--log", log, "--rows", rows], stdout=subprocess.PIPE)
        try:
            port = int(fake.stdout.readline().split()[1])
            rc, out, err = run([DUMP, "-h", "127.0.0.1", "-p", str(port), "-U", USER, "db"])
            # before 7.1 the type's name is quoted
            check(rc == 0 and re.search(r'CREATE TABLE t \(\n    a "?integer"? DEFAULT 0 NOT NULL,\n'
                                        r'    CONSTRAINT t_check CHECK \(a > 0\)\n\);\n', out) is not None
                  and "ALTER TABLE ONLY t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (a);\n" in out,
                  "fake server %s: %r" % (version, (rc, err, out)))
        finally:
            fake.kill()
            fake.wait()
        with open(log) as f:
            got.append("== %s\n%s" % (version, f.read()))
    text = "".join(got)
    with open(GOLDEN) as f:
        golden = f.read()
    if text != golden:
        with open(os.path.join(WORK, "queries.out"), "w") as f:
            f.write(text)
    check(text == golden, "catalog queries differ from %s (see queries.out)" % GOLDEN)


def builtin_oid_cases():
    """Servers before 7.3 have no schemas: an object numbered up to the database's last built-in OID (7.1 and
    newer: datlastsysoid; 7.0: the OID of vq_indexes) is the system's and not dumped; from 7.3 the OID is not read."""
    rows = os.path.join(WORK, "builtin_rows.json")
    for version, last_builtin, dumped, skipped in [
            ("7.0.0", "16500", ["t"], ["sys_t"]), ("7.0.0", "16399", ["t", "sys_t"], []),
            ("7.1.0", "16500", ["t"], ["sys_t"]), ("7.1.0", "16400", ["t"], ["sys_t"]),
            ("7.1.0", "16399", ["t", "sys_t"], []), ("7.3.0", "16500", ["t", "sys_t"], [])]:
        with open(rows, "w") as f:
            json.dump(old_server_rows(last_builtin, [("16400", "sys_t")]), f)
        fake = subprocess.Popen([sys.executable, FAKE, "--empty-results", "--server-version", version,
                                 "--user", USER, "--rows", rows], stdout=subprocess.PIPE)
        try:
            port = int(fake.stdout.readline().split()[1])
            rc, out, err = run([DUMP, "-h", "127.0.0.1", "-p", str(port), "-U", USER, "-v", "db"])
        finally:
            fake.kill()
            fake.wait()
        said = "vq_dump: last built-in OID is %s\n" % last_builtin in err
        check(rc == 0 and said == (version < "7.3")
              and all("CREATE TABLE %s (" % name in out for name in dumped)
              and not any("CREATE TABLE %s (" % name in out for name in skipped),
              "last built-in OID %s of %s: %r" % (last_builtin, version, (rc, err[-300:], out)))


TABLE_COLUMNS = ["tableoid", "oid", "relname", "relacl", "relkind", "relnamespace", "rolname", "relchecks",
                 "relhastriggers", "relhasindex", "relhasrules", "relhasoids", "relfrozenxid", "relminmxid", "toid",
                 "tfrozenxid", "tminmxid", "relpersistence", "relispopulated", "relpages", "reloftype", "owning_tab",
                 "owning_col", "reltablespace", "reloptions", "toast_reloptions"]
COLUMN_COLUMNS = ["attnum", "attname", "atttypmod", "attstattarget", "attstorage", "typstorage", "attnotnull",
                  "atthasdef", "attisdropped", "attlen", "attalign", "attislocal", "atttypname", "attoptions",
                  "attcollation", "attfdwoptions"]


def table_row(oid, name, checks="0", indexes="f", triggers="f"):
    return ["1259", oid, name, "", "r", "2200", USER, checks, triggers, indexes, "f", "f", "0", "0", None, None, None,
            "p", "t", "0", None, None, None, None, None, None]


def old_server_rows(last_builtin="16500", more_tables=()):
    """One table with a default, a check, an index and triggers (and MORE_TABLES, OID and name, without them), as
    every server version lists it, so that the per-table queries of every version run too."""
    check_columns = ["tableoid", "oid", "conname", "consrc", "conislocal", "convalidated"]
    check_row = [["2606", "16602", "t_check", "CHECK (a > 0)", "t", "t"]]
    index_columns = ["tableoid", "oid", "indexname", "indexdef", "indnkeys", "indkey", "indisclustered", "relpages",
                     "contype", "conname", "condeferrable", "condeferred", "contableoid", "conoid", "condef",
                     "tablespace", "indreloptions"]
    index_row = [["1259", "16603", "t_pkey", "CREATE UNIQUE INDEX t_pkey ON t USING btree (a)", "1", "1", "f", "1",
                  "p", "t_pkey", "f", "f", "2606", "16604", None, None, None]]
    default_row = [["2604", "16601", "1", "0"]]
    table = ["1259", "16600", "t", "", "r", "0", USER, "1", "t", "t", "f", "f", "0", "0", None, None, None, "p", "t",
             "1", None, None, None, None, None, None]
    tables = [table] + [["1259", oid, name, "", "r", "0", USER, "0", "f", "f", "f", "f", "0", "0", None, None, None,
                         "p", "t", "1", None, None, None, None, None, None] for oid, name in more_tables]
    rows = session_rows(last_builtin) + [
        ["SELECT tableoid, oid, nspname", ["tableoid", "oid", "nspname", "rolname", "nspacl"],
         [["2615", "0", "public", USER, ""]]],
        ["SELECT c.tableoid, c.oid, c.relname", TABLE_COLUMNS, tables],
        ["SELECT tableoid, oid, relname", TABLE_COLUMNS, tables],
        ["SELECT c.tableoid, c.oid, relname", TABLE_COLUMNS, tables],
        ["SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_class') AS tableoid, oid, relname", TABLE_COLUMNS,
         tables],
        ["SELECT a.attnum", COLUMN_COLUMNS,
         [["1", "a", "-1", "-1", "p", "p", "t", "t", "f", "4", "i", "t", "integer", "", "0", ""]]],
        ["SELECT attnum", COLUMN_COLUMNS,
         [["1", "a", "-1", "-1", "p", "p", "t", "t", "f", "4", "i", "t", "integer", "", "0", ""]]],
        ["SELECT tableoid, oid, adnum", ["tableoid", "oid", "adnum", "adsrc"], default_row],
        ["SELECT tableoid, 0 AS oid, adnum", ["tableoid", "oid", "adnum", "adsrc"], default_row],
        ["SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_attrdef')", ["tableoid", "oid", "adnum", "adsrc"],
         default_row],
        ["SELECT tableoid, oid, conname, vq_catalog.vq_get_constraintdef(oid) AS consrc, conislocal", check_columns,
         check_row],
        ["SELECT tableoid, oid, conname, vq_catalog.vq_get_constraintdef(oid) AS consrc, true AS conislocal",
         check_columns, check_row],
        ["SELECT tableoid, oid, conname, 'CHECK (' || consrc || ')' AS consrc, true AS conislocal", check_columns,
         check_row],
        ["SELECT tableoid, 0 AS oid, rcname", check_columns, check_row],
        ["SELECT tableoid, oid, rcname", check_columns, check_row],
        ["SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_relcheck')", check_columns, check_row],
        ["SELECT t.tableoid, t.oid, t.relname AS indexname", index_columns, index_row],
        ["SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_class') AS tableoid, t.oid", index_columns, index_row],
    ]
    return rows


# What the session and the database's own entry read; objects numbered up to 16500 are built in on
# servers older than 7.3.
def session_rows(last_builtin):
    return [
        ["SELECT vq_catalog.vq_is_in_recovery()", ["vq_is_in_recovery"], [["f"]]],
        ["SELECT datlastsysoid from vq_database", ["datlastsysoid"], [[last_builtin]]],
        ["SELECT oid FROM vq_class WHERE relname = 'vq_indexes'", ["oid"], [[last_builtin]]],
    ] + [[prefix, ["tableoid", "oid", "dba", "encoding", "datcollate", "datctype", "datfrozenxid", "datminmxid",
                "tablespace", "description"], [["1262", "16384", USER, "UTF8", "C", "C", "1000", "1", "vq_default", None]]]
       for prefix in ["SELECT tableoid, oid, (SELECT rolname", "SELECT tableoid, oid, (SELECT usename",
                      "SELECT (SELECT oid FROM vq_class WHERE relname = 'vq_database') AS tableoid"]]


SESSION_ROWS = session_rows("16500")

# What the writers of the objects below read about them.
WRITER_ROWS = [
    ["SELECT proretset, prosrc", ["proretset", "prosrc", "probin", "funcargs", "funciargs", "funcresult",
                                  "proiswindow", "provolatile", "proisstrict", "prosecdef", "proleakproof",
                                  "proconfig", "procost", "prorows", "lanname"],
     [["f", "select 1", "-", "", "", "integer", "f", "v", "f", "f", "f", None, "100", "0", "sql"]]],
    ["SELECT vq_catalog.format_type(", ["format_type"], [["integer"]]],
    ["SELECT '", ["regproc"], [["vq_catalog.prsd_start"]]],
    ["SELECT nspname, tmplname", ["nspname", "tmplname"], [["vq_catalog", "simple"]]],
    ["SELECT fdwname FROM vq_foreign_data_wrapper", ["fdwname"], [["mywrapper"]]],
    ["SELECT relfrozenxid, relminmxid", ["relfrozenxid", "relminmxid"], [["1000", "1"]]],
    ["SELECT c.reltype AS crel", ["crel", "trel"], [["16610", None]]],
    ["SELECT typarray FROM", ["typarray"], [["0"]]],
    ["SELECT c.reltoastrelid, t.reltoastidxid", ["reltoastrelid", "reltoastidxid"], [["0", None]]],
]

# Objects our server cannot make yet, as a 9.3 server would list them.
OBJECTS = [
    ["SELECT tableoid, oid, nspname", ["tableoid", "oid", "nspname", "rolname", "nspacl"],
     [["2615", "2200", "public", USER, ""], ["2615", "11", "vq_catalog", USER, ""],
      ["2615", "16400", "orphaned", "", ""]]],
    ["SELECT x.tableoid, x.oid, x.extname", ["tableoid", "oid", "extname", "nspname", "extrelocatable", "extversion",
                                             "extconfig", "extcondition"],
     [["3079", "16500", "kv", "public", "t", "1.1", "{16600,16601}", '{"","WHERE k > 0"}']]],
    ["SELECT classid, objid, refobjid FROM vq_depend", ["classid", "objid", "refobjid"],
     [["1255", "16501", "16500"], ["1259", "16600", "16500"], ["1259", "16601", "16500"],
      ["1255", "16502", "99999"]]],
    ["SELECT c.tableoid, c.oid, c.relname", TABLE_COLUMNS,
     [table_row("16600", "kv_all"), table_row("16601", "kv_some")]],
    ["SELECT a.attnum", COLUMN_COLUMNS,
     [["1", "a", "-1", "-1", "p", "p", "f", "f", "f", "4", "i", "t", "integer", "", "0", ""],
      ["2", "b", "-1", "-1", "p", "p", "f", "f", "f", "4", "i", "t", "integer", "", "0", ""]]],
    ["SELECT tableoid, oid, proname, prolang", ["tableoid", "oid", "proname", "prolang", "pronargs", "proargtypes",
                                               "prorettype", "proacl", "pronamespace", "rolname"],
     [["1255", "16501", "kv_in", "13", "2", "23 25", "23", "", "2200", USER],
      ["1255", "16503", "mine", "13", "0", "", "23", "", "2200", USER]]],
    ["SELECT tableoid, oid, lanname", ["tableoid", "oid", "lanname", "lanpltrusted", "lanplcallfoid", "laninline",
                                       "lanvalidator", "lanacl", "lanowner"],
     [["2612", "13000", "plbuilt", "t", "0", "0", "0", "", USER], ["2612", "16800", "plmine", "t", "0", "0", "0",
                                                                   "", USER]]],
    ["SELECT tableoid, oid, castsource", ["tableoid", "oid", "castsource", "casttarget", "castfunc", "castcontext",
                                          "castmethod"],
     [["2605", "12000", "23", "25", "0", "e", "b"], ["2605", "16900", "23", "16", "0", "e", "b"]]],
    ["SELECT tableoid, oid, prsname", ["tableoid", "oid", "prsname", "prsnamespace", "prsstart", "prstoken", "prsend",
                                       "prsheadline", "prslextype"],
     [["3601", "17000", "myparser", "2200", "1", "2", "3", "0", "4"]]],
    ["SELECT tableoid, oid, dictname", ["tableoid", "oid", "dictname", "dictnamespace", "rolname", "dicttemplate",
                                        "dictinitoption"],
     [["3600", "17001", "mydict", "2200", USER, "3727", None]]],
    ["SELECT tableoid, oid, fdwname", ["tableoid", "oid", "fdwname", "rolname", "fdwhandler", "fdwvalidator", "fdwacl",
                                       "fdwoptions"],
     [["2328", "17002", "mywrapper", USER, "-", "-", "", "debug 'true'"]]],
    ["SELECT tableoid, oid, srvname", ["tableoid", "oid", "srvname", "rolname", "srvfdw", "srvtype", "srvversion",
                                       "srvacl", "srvoptions"],
     [["1417", "17003", "myserver", USER, "17002", "", "", "", ""]]],
    ["SELECT oid, tableoid, (", ["oid", "tableoid", "defaclrole", "defaclnamespace", "defaclobjtype", "defaclacl"],
     [["17004", "826", USER, "0", "r", "{=r/%s}" % USER]]],
    ["SELECT e.tableoid", ["tableoid", "oid", "evtname", "evtenabled", "evtevent", "evtowner", "evttags", "evtfname"],
     [["3466", "17005", "mytrigger", "O", "ddl_command_start", USER, "'CREATE TABLE'", "f"]]],
]
CANNED = SESSION_ROWS + WRITER_ROWS + OBJECTS


def fake_listing(rows, *args, version="9.3.0", listing=True):
    """The entries (as `toc_entries` gives them; with listing False, the plain dump) that vq_dump writes from
    canned rows: (status, standard error, entries or script)."""
    path = os.path.join(WORK, "rows.json")
    with open(path, "w") as f:
        json.dump(rows, f)
    log = os.path.join(WORK, "canned.log")
    if os.path.exists(log):
        os.remove(log)
    fake = subprocess.Popen([sys.executable, FAKE, "--empty-results", "--server-version", version, "--user", USER,
                             "--rows", path, "--log", log], stdout=subprocess.PIPE)
    try:
        port = int(fake.stdout.readline().split()[1])
        args = ["-h", "127.0.0.1", "-p", str(port), "-U", USER] + list(args) + ["db"]
        if listing:
            return toc_entries(args)
        rc, out, err = run([DUMP] + args)
        return rc, err, out
    finally:
        fake.kill()
        fake.wait()


def canned_cases():
    rc, err, lines = fake_listing(CANNED)
    check((rc, err) == (0, "could not find referenced extension 99999\n"
                           'vq_dump: WARNING: owner of schema "orphaned" appears to be invalid\n'),
          "canned rows: %r" % ((rc, err),))
    for wanted in ["SCHEMA orphaned", "EXTENSION kv", "FUNCTION public.mine()",
                   # the data of an extension's configuration tables, not the tables
                   "TABLE DATA public.kv_all", "TABLE DATA public.kv_some",
                   "PROCEDURAL LANGUAGE plmine", "TEXT SEARCH PARSER public.myparser",
                   "TEXT SEARCH DICTIONARY public.mydict", "FOREIGN DATA WRAPPER mywrapper", "SERVER myserver",
                   "DEFAULT ACL DEFAULT PRIVILEGES FOR TABLES", "EVENT TRIGGER mytrigger"]:
        check(has(lines, wanted), "canned listing lacks %r: %r" % (wanted, lines))
    # members of the extension, the built-in language and the built-in cast are not dumped
    check(not has(lines, "FUNCTION public.kv_in") and not has(lines, "TABLE public.kv_")
          and not has(lines, "PROCEDURAL LANGUAGE plbuilt") and sum(1 for line in lines if line.startswith("CAST ")) == 1,
          "members or built-in objects are dumped: %r" % lines)
    with open(os.path.join(WORK, "canned.log")) as f:
        queries = f.read()
    check("COPY public.kv_all  TO stdout;\n" in queries
          and "COPY (SELECT * FROM public.kv_some WHERE k > 0) TO stdout;\n" in queries,
          "COPY of configuration tables: %r" % queries[-600:])
    rc, err, lines = fake_listing(CANNED, "--binary-upgrade")
    check(has(lines, "FUNCTION public.kv_in(integer, integer) -> EXTENSION kv") and has(lines, "TABLE public.kv_all -> EXTENSION kv"),
          "binary-upgrade mode leaves an extension member out: %r" % lines)
    # -n public: the objects that follow the include-everything flag are left out
    rows = [["SELECT oid FROM vq_catalog.vq_namespace n", ["oid"], [["2200"]]]] + CANNED
    rc, err, lines = fake_listing(rows, "-n", "public")
    check(rc == 0 and not has(lines, "PROCEDURAL LANGUAGE") and not has(lines, "FOREIGN DATA WRAPPER")
          and not has(lines, "SCHEMA orphaned") and has(lines, "FUNCTION public.mine()"), "-n public: %r" % lines)
    # the configuration tables' data: all rows of one, the filtered rows of the other (in
    # binary-upgrade mode they are dumped with their extension, so their columns are read)
    rc, err, out = fake_listing(CANNED, "-F", "p", "--binary-upgrade", listing=False)
    with open(os.path.join(WORK, "canned.log")) as f:
        queries = f.read()
    check(rc == 0 and "COPY public.kv_all (a, b) TO stdout;\n" in queries
          and "COPY (SELECT a, b FROM public.kv_some WHERE k > 0) TO stdout;\n" in queries,
          "COPY of configuration tables: %r" % ((rc, err, queries[-600:]),))
    check("COPY kv_all (a, b) FROM stdin;\n\\.\n" in out and "COPY kv_some (a, b) FROM stdin;\n" in out
          and "ALTER EXTENSION kv ADD FUNCTION kv_in();\n" in out,
          "copy statements of configuration tables: %r" % out)
    # a parent missing from the relations, and a check constraint missing from the constraint catalog
    broken = SESSION_ROWS + [OBJECTS[0], ["SELECT c.tableoid, c.oid, c.relname", TABLE_COLUMNS, [table_row("16700", "child")]],
              ["SELECT inhrelid, inhparent FROM vq_inherits", ["inhrelid", "inhparent"], [["16700", "16999"]]]]
    rc, err, lines = fake_listing(broken)
    check((rc, err) == (1, 'vq_dump: WARNING: owner of schema "orphaned" appears to be invalid\n'
                           'vq_dump: failed sanity check, parent OID 16999 of table "child" (OID 16700) not found\n'),
          "missing parent: %r" % ((rc, err),))
    broken = SESSION_ROWS + [OBJECTS[0], ["SELECT c.tableoid, c.oid, c.relname", TABLE_COLUMNS, [table_row("16700", "t", "2")]],
              OBJECTS[4], ["SELECT tableoid, oid, conname, vq_catalog.vq_get_constraintdef(oid) AS consrc, conislocal",
                          ["tableoid", "oid", "conname", "consrc", "conislocal",
                                                           "convalidated"],
                          [["2606", "16701", "c1", "CHECK (k > 0)", "t", "t"]]]]
    rc, err, lines = fake_listing(broken)
    check((rc, err) == (1, 'vq_dump: WARNING: owner of schema "orphaned" appears to be invalid\n'
                           'vq_dump: expected 2 check constraints on table "t" but found 1\n'
                           'vq_dump: (The system catalogs might be corrupted.)\n'), "check count: %r" % ((rc, err),))


def sized_large_object_cases(srv):
    sql(srv, "template1", "CREATE DATABASE lobs2")
    oid = sql(srv, "lobs2", "SELECT lo_create(0)").strip()
    sql(srv, "lobs2", "SELECT lowrite(lo_open(%s, 131072), decode(repeat('ab', 16384), 'hex'))" % oid)
    out = plain(srv, "lobs2")
    check(out.count("lowrite") == 1, "16384 bytes in one write: %d writes" % out.count("lowrite"))
    # the script the plain format writes, run into a fresh database
    sql(srv, "template1", "CREATE DATABASE lobs3")
    script(srv, "lobs3", out)
    query = "SELECT length(loread(lo_open(%s, 262144), 100000))" % oid
    check(sql(srv, "lobs3", query) == "16384\n", "restored large object: %r" % sql(srv, "lobs3", query))


def resident_size_case(srv):
    """A table larger than the bound is dumped in COPY form with a bounded resident size."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        if any(line.startswith("VQ_SANITIZE:BOOL=ON") for line in f):
            return
    sql(srv, "template1", "CREATE DATABASE big")
    # about 160 MB of COPY data
    sql(srv, "big", "CREATE TABLE big AS SELECT g AS id, repeat('x', 150) AS pad FROM generate_series(1, 1000000) g")
    path = os.path.join(WORK, "big.dump")
    rc, _, err = run([DUMP, "-p", str(srv.port), "-U", USER, "-F", "c", "-Z", "0", "-f", path, "big"])
    # the largest of the waited-for children: the dump, as the others are small
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    check(rc == 0 and err == "", "dump of the big table: %s" % err)
    size = os.path.getsize(path)
    os.remove(path)
    check(size > 150 * 1024 * 1024, "the big table's archive is only %d bytes" % size)
    check(peak < 100 * 1024, "resident size of the dump: %d kB" % peak)


def main():
    global WORK
    WORK = tempfile.mkdtemp(prefix="vq_dump_catalog_")
    os.chmod(WORK, 0o755)
    srv = None
    try:
        command_line_cases()
        fake_server_cases()
        builtin_oid_cases()
        canned_cases()
        srv = vqmaster_server.Server(WORK, "srv").start()
        sql(srv, "template1", "CREATE DATABASE src")
        script(srv, "src", FIXTURE)
        registry_cases(srv)
        data_cases(srv)
        roundtrip_cases(srv)
        lock_cases(srv)
        large_object_cases(srv)
        preset_cases(srv)
        sized_large_object_cases(srv)
        resident_size_case(srv)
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


main()
