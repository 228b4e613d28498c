"""vq_dump's writers of schemas, extensions, types, functions, aggregates,
operators, operator classes and families, casts, languages and collations
against a real server (`vortaq` on a copy of the run's test cluster): the
statements of each kind in a plain dump, its drop statements under -c, the
bodies under --disable-dollar-quoting, the binary-upgrade forms with the OIDs
the catalog holds (types, array types, enum labels, the relation of a
composite type, extension members), and a restore of the dump into a fresh
database that dumps the same again.

    python3 tests/cli/vq_dump_types_server.py BUILD_DIR
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dump_server_run  # noqa: E402
import vqmaster_server  # noqa: E402

# The dumped database holds a fixture extension.
vqmaster_server.BIN = vqmaster_server.FIXTURE_BIN

check = dump_server_run.check
USER = dump_server_run.USER

FIXTURE = r"""
CREATE SCHEMA "Shop";
GRANT USAGE ON SCHEMA "Shop" TO PUBLIC;
CREATE EXTENSION vqext_reloc WITH SCHEMA "Shop";
CREATE TYPE mood AS ENUM ('sad', 'ok', 'it''s');
COMMENT ON TYPE mood IS 'feelings';
CREATE TYPE pair AS (a integer, gone text, "Label" text COLLATE "C");
ALTER TYPE pair DROP ATTRIBUTE gone;
CREATE TYPE textrange AS RANGE (subtype = text, subtype_opclass = text_pattern_ops, collation = "C");
CREATE TYPE intrange2 AS RANGE (subtype = integer);
CREATE DOMAIN posint AS integer NOT NULL DEFAULT 1 CONSTRAINT posint_check CHECK (VALUE > 0);
CREATE TYPE later;
CREATE TYPE myint;
CREATE FUNCTION myint_in(cstring) RETURNS myint LANGUAGE internal IMMUTABLE STRICT AS 'int4in';
CREATE FUNCTION myint_out(myint) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT AS 'int4out';
CREATE FUNCTION myint_recv(internal) RETURNS myint LANGUAGE internal IMMUTABLE STRICT AS 'int4recv';
CREATE FUNCTION myint_send(myint) RETURNS bytea LANGUAGE internal IMMUTABLE STRICT AS 'int4send';
CREATE TYPE myint (INPUT = myint_in, OUTPUT = myint_out, RECEIVE = myint_recv, SEND = myint_send,
    INTERNALLENGTH = 4, PASSEDBYVALUE, ALIGNMENT = int4, CATEGORY = 'N', DELIMITER = ';', DEFAULT = '7');
CREATE TYPE mytext;
CREATE FUNCTION mytext_in(cstring) RETURNS mytext LANGUAGE internal IMMUTABLE STRICT AS 'textin';
CREATE FUNCTION mytext_out(mytext) RETURNS cstring LANGUAGE internal IMMUTABLE STRICT AS 'textout';
CREATE TYPE mytext (INPUT = mytext_in, OUTPUT = mytext_out, INTERNALLENGTH = variable, STORAGE = extended,
    COLLATABLE = true, PREFERRED = true, CATEGORY = 'S');
CREATE FUNCTION f(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ select $1 $$;
COMMENT ON FUNCTION f(integer) IS 'identity';
CREATE FUNCTION g(integer) RETURNS integer LANGUAGE sql IMMUTABLE COST 1 AS $$ select $1 + 1 $$;
CREATE FUNCTION plain_body() RETURNS integer LANGUAGE sql AS 'select 1';
CREATE FUNCTION nums(n integer, OUT x integer) RETURNS SETOF integer LANGUAGE sql STABLE STRICT SECURITY DEFINER
    LEAKPROOF COST 5 ROWS 10 SET search_path = public, "Shop" SET work_mem = '64MB'
    AS 'select generate_series(1, n)';
CREATE FUNCTION stamp() RETURNS trigger AS '$libdir/plvqsql', 'plvqsql_call_handler' LANGUAGE c;
CREATE FUNCTION rn() RETURNS bigint WINDOW LANGUAGE internal AS 'window_row_number';
CREATE FUNCTION add_int(integer, integer) RETURNS integer LANGUAGE sql IMMUTABLE AS 'select $1 + $2';
CREATE FUNCTION fin(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS 'select $1';
CREATE AGGREGATE total(integer) (sfunc = add_int, stype = integer, initcond = '0', finalfunc = fin);
CREATE AGGREGATE biggest(integer) (sfunc = int4larger, stype = integer, sortop = >);
CREATE OPERATOR ## (leftarg = integer, rightarg = integer, procedure = add_int, commutator = ##);
CREATE FUNCTION neg(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS 'select -$1';
CREATE OPERATOR ~~~ (rightarg = integer, procedure = neg);
CREATE FUNCTION my_cmp(integer, integer) RETURNS integer LANGUAGE internal IMMUTABLE STRICT AS 'btint4cmp';
CREATE OPERATOR FAMILY fam USING btree;
CREATE OPERATOR CLASS cls FOR TYPE integer USING btree FAMILY fam AS
    OPERATOR 1 <, OPERATOR 3 =, FUNCTION 1 my_cmp(integer, integer);
CREATE OPERATOR FAMILY extra USING btree;
ALTER OPERATOR FAMILY extra USING btree ADD OPERATOR 1 < (integer, bigint), FUNCTION 1 btint48cmp(integer, bigint);
CREATE OPERATOR CLASS own FOR TYPE text USING hash AS OPERATOR 1 =, FUNCTION 1 hashtext(text);
CREATE COLLATION "Shop".mine (locale = 'C');
CREATE TYPE money2 AS (v integer);
CREATE FUNCTION to_money2(integer) RETURNS money2 LANGUAGE sql IMMUTABLE AS 'select row($1)::money2';
CREATE CAST (integer AS money2) WITH FUNCTION to_money2(integer) AS ASSIGNMENT;
CREATE CAST (money2 AS text) WITH INOUT;
CREATE FUNCTION lang_handler() RETURNS language_handler AS '$libdir/plvqsql', 'plvqsql_call_handler' LANGUAGE c;
CREATE LANGUAGE mylang HANDLER lang_handler;
CREATE TRUSTED LANGUAGE mytrusted HANDLER lang_handler;
COMMENT ON COLUMN pair.a IS 'first';
REVOKE USAGE ON TYPE mood FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION f(integer) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION total(integer) FROM PUBLIC;
REVOKE USAGE ON LANGUAGE mytrusted FROM PUBLIC;
"""

# What the plain dump holds of each kind, statement by statement.
PLAIN = [
    ("schema", 'CREATE SCHEMA "Shop";\n'),
    ("schema privileges", 'GRANT ALL ON SCHEMA "Shop" TO %s;\nGRANT USAGE ON SCHEMA "Shop" TO PUBLIC;\n' % USER),
    ("extension", 'CREATE EXTENSION IF NOT EXISTS vqext_reloc WITH SCHEMA "Shop";\n'),
    ("enum", "CREATE TYPE mood AS ENUM (\n    'sad',\n    'ok',\n    'it''s'\n);\n"),
    ("type comment", "COMMENT ON TYPE mood IS 'feelings';\n"),
    ("composite", 'CREATE TYPE pair AS (\n\ta integer,\n\t"Label" text COLLATE vq_catalog."C"\n);\n'),
    ("column comment of a composite type", "COMMENT ON COLUMN pair.a IS 'first';\n"),
    ("range", "CREATE TYPE textrange AS RANGE (\n    subtype = text,\n"
              '    subtype_opclass = vq_catalog.text_pattern_ops,\n    collation = vq_catalog."C"\n);\n'),
    ("range of defaults", "CREATE TYPE intrange2 AS RANGE (\n    subtype = integer\n);\n"),
    ("domain", "CREATE DOMAIN posint AS integer NOT NULL DEFAULT 1\n\tCONSTRAINT posint_check CHECK ((VALUE > 0));\n"),
    ("undefined type", "CREATE TYPE later;\n"),
    ("shell of a base type", "CREATE TYPE myint;\n\n\n--\n-- Name: myint_in(cstring); Type: FUNCTION;"),
    ("base type", "CREATE TYPE myint (\n    INTERNALLENGTH = 4,\n    INPUT = myint_in,\n    OUTPUT = myint_out,\n"
                  "    RECEIVE = myint_recv,\n    SEND = myint_send,\n    DEFAULT = '7',\n    CATEGORY = 'N',\n"
                  "    DELIMITER = ';',\n    ALIGNMENT = int4,\n    STORAGE = plain,\n    PASSEDBYVALUE\n);\n"),
    ("variable-length base type", "CREATE TYPE mytext (\n    INTERNALLENGTH = variable,\n    INPUT = mytext_in,\n"
                                  "    OUTPUT = mytext_out,\n    COLLATABLE = true,\n    CATEGORY = 'S',\n"
                                  "    PREFERRED = true,\n    ALIGNMENT = int4,\n    STORAGE = extended\n);\n"),
    ("function", "CREATE FUNCTION f(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    AS $_$ select $1 $_$;\n"),
    ("function comment", "COMMENT ON FUNCTION f(integer) IS 'identity';\n"),
    ("cost", "CREATE FUNCTION g(integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE COST 1\n"
             "    AS $_$ select $1 + 1 $_$;\n"),
    ("body without a dollar sign", "CREATE FUNCTION plain_body() RETURNS integer\n    LANGUAGE sql\n"
                                   "    AS $$select 1$$;\n"),
    ("every clause", "CREATE FUNCTION nums(n integer, OUT x integer) RETURNS SETOF integer\n"
                     "    LANGUAGE sql STABLE STRICT SECURITY DEFINER LEAKPROOF COST 5 ROWS 10\n"
                     "    SET search_path TO public, \"Shop\"\n    SET work_mem TO '64MB'\n"
                     "    AS $$select generate_series(1, n)$$;\n"),
    ("object file and symbol", "CREATE FUNCTION stamp() RETURNS trigger\n    LANGUAGE c\n"
                               "    AS '$libdir/plvqsql', 'plvqsql_call_handler';\n"),
    ("window function", "CREATE FUNCTION rn() RETURNS bigint\n    LANGUAGE internal WINDOW\n"
                        "    AS $$window_row_number$$;\n"),
    ("aggregate", "CREATE AGGREGATE total(integer) (\n    SFUNC = add_int,\n    STYPE = integer,\n"
                  "    INITCOND = '0',\n    FINALFUNC = fin\n);\n"),
    ("aggregate with a sort operator", "CREATE AGGREGATE biggest(integer) (\n    SFUNC = int4larger,\n"
                                       "    STYPE = integer,\n    SORTOP = >\n);\n"),
    ("operator", "CREATE OPERATOR ## (\n    PROCEDURE = add_int,\n    LEFTARG = integer,\n    RIGHTARG = integer,\n"
                 "    COMMUTATOR = ##\n);\n"),
    ("prefix operator", "CREATE OPERATOR ~~~ (\n    PROCEDURE = neg,\n    RIGHTARG = integer\n);\n"),
    ("family of a class", "CREATE OPERATOR FAMILY fam USING btree;\n"),
    ("class in a family", "CREATE OPERATOR CLASS cls\n    FOR TYPE integer USING btree FAMILY fam AS\n"
                          "    OPERATOR 1 <(integer,integer) ,\n    OPERATOR 3 =(integer,integer) ,\n"
                          "    FUNCTION 1 (integer, integer) my_cmp(integer,integer);\n"),
    ("family with members", "CREATE OPERATOR FAMILY extra USING btree;\nALTER OPERATOR FAMILY extra USING btree ADD\n"
                            "    OPERATOR 1 <(integer,bigint) ,\n"
                            "    FUNCTION 1 (integer, bigint) btint48cmp(integer,bigint);\n"),
    ("class with its own family", "CREATE OPERATOR CLASS own\n    FOR TYPE text USING hash AS\n"
                                  "    OPERATOR 1 =(text,text) ,\n    FUNCTION 1 (text, text) hashtext(text);\n"),
    ("collation", "CREATE COLLATION mine (lc_collate = 'C', lc_ctype = 'C');\n"),
    ("cast with a function", "CREATE CAST (integer AS public.money2) WITH FUNCTION public.to_money2(integer) "
                             "AS ASSIGNMENT;\n"),
    ("cast through text", "CREATE CAST (public.money2 AS text) WITH INOUT;\n"),
    ("language", "CREATE PROCEDURAL LANGUAGE mylang HANDLER lang_handler;\n"),
    ("trusted language", "CREATE TRUSTED PROCEDURAL LANGUAGE mytrusted HANDLER lang_handler;\n"),
] + [("privileges on " + target, "REVOKE ALL ON %s FROM PUBLIC;\nREVOKE ALL ON %s FROM %s;\nGRANT ALL ON %s TO %s;\n"
      % (target, target, USER, target, USER))
     for target in ["TYPE mood", "FUNCTION f(integer)", "FUNCTION total(integer)", "LANGUAGE mytrusted"]]

# Drop statements under -c: qualified, identity signatures, CASCADE for base types only.
DROPS = [
    "DROP CAST (public.money2 AS text);\n", "DROP OPERATOR CLASS public.own USING hash;\n",
    "DROP OPERATOR FAMILY public.extra USING btree;\n", "DROP OPERATOR public.~~~ (NONE, integer);\n",
    "DROP OPERATOR public.## (integer, integer);\n", "DROP AGGREGATE public.total(integer);\n",
    "DROP FUNCTION public.nums(n integer, OUT x integer);\n", "DROP TYPE public.textrange;\n",
    "DROP DOMAIN public.posint;\n", "DROP TYPE public.myint CASCADE;\n", "DROP TYPE public.later;\n",
    "DROP EXTENSION vqext_reloc;\n", 'DROP COLLATION "Shop".mine;\n', "DROP PROCEDURAL LANGUAGE mylang;\n",
    'DROP SCHEMA "Shop";\n',
]


def has(text, part, what, name):
    check(part in text, "%s: %r not in %s" % (what, part, name))


def oids(run, query):
    return [line.split("|") for line in run.sql("src", query).splitlines()]


def preset(kind, oid):
    return "\n-- For binary upgrade, must preserve %s\nSELECT binary_upgrade.set_next_%s('%s'::vq_catalog.oid);\n" \
        % ({"vq_type": "vq_type oid", "array_vq_type": "vq_type array oid",
            "heap_vq_class": "vq_class oids"}[kind], kind + "_oid", oid)


def binary_upgrade_cases(run):
    text = run.dump("src", "upgrade.sql", "-s", "--binary-upgrade")
    types = {name: (oid, array, rel) for name, oid, array, rel in
             oids(run, "SELECT typname, oid, typarray, typrelid FROM vq_type WHERE typname IN "
                       "('mood', 'pair', 'textrange', 'posint', 'later', 'myint')")}
    mood, mood_array, _ = types["mood"]
    labels = oids(run, "SELECT oid, enumlabel FROM vq_enum WHERE enumtypid = 'mood'::regtype ORDER BY enumsortorder")
    check(len(labels) == 3, "three labels of mood: %r" % labels)
    enum = preset("vq_type", mood) + "\n" + preset("array_vq_type", mood_array) + \
        "\nCREATE TYPE mood AS ENUM (\n);\n\n-- For binary upgrade, must preserve vq_enum oids\n"
    for oid, label in labels:
        enum += "SELECT binary_upgrade.set_next_vq_enum_oid('%s'::vq_catalog.oid);\n" % oid
        enum += "ALTER TYPE public.mood ADD VALUE '%s';\n\n" % label.replace("'", "''")
    has(text, enum, "enum labels with their OIDs", "upgrade.sql")
    pair, pair_array, pair_rel = types["pair"]
    has(text, preset("vq_type", pair) + "\n" + preset("array_vq_type", pair_array) + "\n" +
        preset("heap_vq_class", pair_rel) + "\nCREATE TYPE pair AS (\n\ta integer,\n"
        '\t"........vq.dropped.2........" INTEGER /* dummy */,\n\t"Label" text COLLATE vq_catalog."C"\n);\n'
        "\n-- For binary upgrade, recreate dropped column.\nUPDATE vq_catalog.vq_attribute\n"
        "SET attlen = -1, attalign = 'i', attbyval = false\nWHERE attname = '........vq.dropped.2........'\n"
        "  AND attrelid = 'pair'::vq_catalog.regclass;\n"
        'ALTER TYPE pair DROP ATTRIBUTE "........vq.dropped.2........";\n', "composite dummy column", "upgrade.sql")
    for name, statement in [("textrange", "CREATE TYPE textrange AS RANGE ("), ("posint", "CREATE DOMAIN posint"),
                            ("later", "CREATE TYPE later;"), ("myint", "CREATE TYPE myint;"),
                            ("myint", "CREATE TYPE myint (")]:
        oid, array, _ = types[name]
        head = preset("vq_type", oid) + "\n"
        if array != "0":
            head += preset("array_vq_type", array) + "\n"
        has(text, head + statement, "OID presets of " + name, "upgrade.sql")
    has(text, "-- For binary upgrade, create an empty extension and insert objects into it\n"
              "DROP EXTENSION IF EXISTS vqext_reloc;\nSELECT binary_upgrade.create_empty_extension('vqext_reloc', "
              "'Shop', true, '1.0', NULL, NULL, ARRAY[]::vq_catalog.text[]);\n", "empty extension", "upgrade.sql")
    has(text, "\tb integer\n);\n\n-- For binary upgrade, handle extension membership the hard way\n"
              "ALTER EXTENSION vqext_reloc ADD TYPE reloc_pair;\n", "member type", "upgrade.sql")
    has(text, "\n-- For binary upgrade, handle extension membership the hard way\n"
              "ALTER EXTENSION vqext_reloc ADD FUNCTION reloc_hello();\n", "member function", "upgrade.sql")
    check("CREATE EXTENSION IF NOT EXISTS" not in text, "binary upgrade creates no extension through its script")


def cases(run):
    run.sql("template1", "CREATE DATABASE src TEMPLATE template0")
    run.script("src", FIXTURE)
    first = run.dump("src", "first.sql")
    for what, part in PLAIN:
        has(first, part, what, "first.sql")
    # members of an extension come with it, and a family made for its class alone with the class
    check("reloc_hello" not in first and "CREATE OPERATOR FAMILY own" not in first,
          "extension members or the class's own family written on their own")
    clean = run.dump("src", "clean.sql", "-s", "-c")
    for part in DROPS:
        has(clean, part, "drop statement", "clean.sql")
    standard = run.dump("src", "standard.sql", "-s", "--disable-dollar-quoting")
    has(standard, "    LANGUAGE sql IMMUTABLE\n    AS ' select $1 ';\n", "standard quoting of f", "standard.sql")
    has(standard, "    AS '$libdir/plvqsql', 'plvqsql_call_handler';\n", "object file and symbol", "standard.sql")
    # the dump restores into a fresh database, which dumps the same again
    run.sql("template1", "CREATE DATABASE copy TEMPLATE template0")
    run.script("copy", first)
    second = run.dump("copy", "second.sql")
    check(first == second, "the restored copy dumps otherwise (see first.sql, second.sql in %s)" % run.work)
    binary_upgrade_cases(run)


dump_server_run.main("vq_dump_types_", cases)
