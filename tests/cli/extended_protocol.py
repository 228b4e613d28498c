"""End-to-end checks of the extended query protocol: Parse, Bind, Describe,
Execute, Close and Sync against a server on a copy of the run's test
cluster, through the protocol client in lib/wire.py.

    python3 tests/cli/extended_protocol.py BUILD_DIR
"""

import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check


def unit(conn, *messages):
    """Sends the messages and a Sync; the answers up to 'Z'."""
    for mtype, body in messages:
        conn.send_message(mtype, body)
    conn.send_message("S")
    return conn.read_until("Z")


def kinds(out):
    return [m[0] for m in out]


def error_of(out):
    """(SQLSTATE, message) of the first 'E', or None."""
    for mtype, body in out:
        if mtype == "E":
            f = wire.error_fields(body)
            return f.get("C"), f.get("M")
    return None


def tag(out):
    return [body[:-1].decode() for t, body in out if t == "C"]


def int4(n):
    return struct.pack("!i", n)


def driver_conversation(srv):
    """What a driver sends on connecting and for its first prepared query."""
    c = wire.Connection(srv.port)
    out = c.start(vs.USER, vs.DB, (("client_encoding", "UTF8"), ("DateStyle", "ISO"),
                                   ("extra_float_digits", "2")))
    check(out[-1] == ("Z", b"I"), "driver: start ends with %r" % out[-1:])
    params = dict(c.parameters)
    check(params.get("client_encoding") == "UTF8" and params.get("DateStyle", "").startswith("ISO"),
          "driver: parameter statuses %r" % params)
    got = unit(c,
               ("P", wire.parse_body("", "SELECT oid, typname FROM vq_type WHERE oid = $1", [0])),
               ("D", wire.describe_body("S", "")),
               ("B", wire.bind_body("", "", [int4(23)], [1], [1, 0])),
               ("E", wire.execute_body("", 0)))
    check(kinds(got) == ["1", "t", "T", "2", "D", "C", "Z"], "driver: messages %r" % got)
    if kinds(got) != ["1", "t", "T", "2", "D", "C", "Z"]:
        c.close()
        return
    check(got[1][1] == struct.pack("!hI", 1, 26), "driver: parameter description %r" % got[1][1])
    cols = wire.row_description(got[2][1])
    check([(n, t, f) for n, _, _, t, _, _, f in cols] == [("oid", 26, 0), ("typname", 19, 0)],
          "driver: row description %r" % cols)
    check(wire.row_values(got[4][1]) == [int4(23), b"int4"], "driver: row %r" % got[4][1])
    check(tag(got) == ["SELECT 1"] and got[-1][1] == b"I", "driver: tag and state %r" % got[-2:])
    c.close()


def error_skips_to_sync(srv):
    """A failed Parse: the Bind and Execute after it get no answer, Sync gets 'Z'."""
    c = srv.connect()
    got = unit(c, ("P", wire.parse_body("", "SELECT 1; SELECT 2")),
               ("B", wire.bind_body("", "")), ("E", wire.execute_body("", 0)))
    check(kinds(got) == ["E", "Z"], "multiple commands: messages %r" % got)
    check(error_of(got) == ("42601", "cannot insert multiple commands into a prepared statement"),
          "multiple commands: %r" % (error_of(got),))
    check(got[-1] == ("Z", b"I"), "multiple commands: state %r" % got[-1:])
    # The session goes on: the unit after the Sync runs.
    again = unit(c, ("P", wire.parse_body("", "SELECT 7")), ("B", wire.bind_body("", "")),
                 ("E", wire.execute_body("", 0)))
    check(kinds(again) == ["1", "2", "D", "C", "Z"], "after the failed unit: %r" % again)
    c.close()


def row_limit(srv):
    """Execute with a row limit suspends the portal; the next Execute goes on."""
    c = srv.connect()
    got = unit(c, ("P", wire.parse_body("", "VALUES (1), (2), (3), (4), (5)")),
               ("B", wire.bind_body("", "")),
               ("E", wire.execute_body("", 2)), ("E", wire.execute_body("", 2)),
               ("E", wire.execute_body("", 2)))
    want = ["1", "2", "D", "D", "s", "D", "D", "s", "D", "C", "Z"]
    check(kinds(got) == want, "row limit: messages %r" % kinds(got))
    values = [wire.row_values(b)[0] for t, b in got if t == "D"]
    check(values == [b"1", b"2", b"3", b"4", b"5"], "row limit: rows %r" % values)
    check(tag(got) == ["SELECT 1"] and got[-1] == ("Z", b"I"), "row limit: tag %r" % tag(got))
    # A limit of 0 fetches every row.
    got = unit(c, ("B", wire.bind_body("", "")), ("E", wire.execute_body("", 0)))
    check(kinds(got) == ["2"] + ["D"] * 5 + ["C", "Z"] and tag(got) == ["SELECT 5"],
          "row limit 0: %r" % got)
    c.close()


def bind_cases(srv):
    """Bind's order of reads and checks: each case is Bind, Execute, Sync on statement s3."""
    c = srv.connect()
    got = unit(c, ("P", wire.parse_body("s3", "SELECT $1::int4 + $2::int4 + $3::int4", [23, 23, 23])))
    check(kinds(got) == ["1", "Z"], "bind cases: Parse %r" % got)
    text = [b"1", b"2", b"3"]
    binary = [int4(1), int4(2), int4(3)]
    cases = [
        ("no format codes: all text", wire.bind_body("", "s3", text), None),
        ("one code 1: all binary", wire.bind_body("", "s3", binary, [1]), None),
        ("a code per parameter", wire.bind_body("", "s3", [b"1", int4(2), b"3"], [0, 1, 0]), None),
        ("2 codes for 3 parameters, before the statement's count",
         wire.bind_body("", "s3", text[:2] + text[:1] + [b"4"], [0, 0]),
         ("08P01", "bind message has 2 parameter formats but 4 parameters")),
        ("wrong parameter count",
         wire.bind_body("", "s3", text[:2]),
         ("08P01", 'bind message supplies 2 parameters, but prepared statement "s3" requires 3')),
        ("count 0xFFFF read unsigned",
         wire.bind_body("", "s3") [:-4] + struct.pack("!H", 0xFFFF),
         ("08P01", 'bind message supplies 65535 parameters, but prepared statement "s3" requires 3')),
        ("bad code after a good parameter", wire.bind_body("", "s3", text, [0, 7, 0]),
         ("22023", "unsupported format code: 7")),
        ("bad first parameter before the bad code", wire.bind_body("", "s3", [b"x"] + text[1:], [0, 7, 0]),
         ("22P02", 'invalid input syntax for integer: "x"')),
        ("binary parameter with bytes left over", wire.bind_body("", "s3", [int4(1) + b"\0"] + binary[1:], [1]),
         ("22P03", "incorrect binary data format in bind parameter 1")),
        ("trailing bytes", wire.bind_body("", "s3", text) + b"\0",
         ("08P01", "invalid message format")),
        ("missing statement", wire.bind_body("", "nope", text),
         ("26000", 'prepared statement "nope" does not exist')),
    ]
    for desc, body, want in cases:
        got = unit(c, ("B", body), ("E", wire.execute_body("", 0)))
        if want is None:
            rows = [wire.row_values(b) for t, b in got if t == "D"]
            check(kinds(got) == ["2", "D", "C", "Z"] and rows == [[b"6"]], "bind, %s: %r" % (desc, got))
        else:
            check(error_of(got) == want and kinds(got) == ["E", "Z"],
                  "bind, %s: got %r, expected %r" % (desc, error_of(got), want))
    c.close()


def describe_cases(srv):
    """Describe of portals and statements, with and without rows."""
    c = srv.connect()
    got = unit(c, ("P", wire.parse_body("q", "SELECT 1::int4 AS one, 'x'::text AS two")),
               ("B", wire.bind_body("pq", "q", (), (), [1])),
               ("D", wire.describe_body("P", "pq")),
               ("E", wire.execute_body("pq", 0)))
    check(kinds(got) == ["1", "2", "T", "D", "C", "Z"], "describe portal: %r" % got)
    if kinds(got)[:3] == ["1", "2", "T"]:
        cols = wire.row_description(got[2][1])
        check([(n, t, f) for n, _, _, t, _, _, f in cols] == [("one", 23, 1), ("two", 25, 1)],
              "describe portal: columns %r" % cols)
    got = unit(c, ("P", wire.parse_body("set", "SET work_mem = '5MB'")),
               ("D", wire.describe_body("S", "set")),
               ("B", wire.bind_body("ps", "set")),
               ("D", wire.describe_body("P", "ps")))
    check(kinds(got) == ["1", "t", "n", "2", "n", "Z"] and got[1][1] == struct.pack("!h", 0),
          "describe without rows: %r" % got)
    got = unit(c, ("D", wire.describe_body("P", "gone")))
    check(error_of(got) == ("34000", 'portal "gone" does not exist'), "describe missing portal: %r" % got)
    got = unit(c, ("C", wire.describe_body("S", "q")), ("C", wire.describe_body("S", "q")),
               ("D", wire.describe_body("S", "q")))
    check(kinds(got) == ["3", "3", "E", "Z"] and error_of(got) == ("26000", 'prepared statement "q" does not exist'),
          "close then describe: %r" % got)
    c.close()


def unnamed_statement(srv):
    """The next Parse replaces the unnamed statement; a simple query drops it."""
    c = srv.connect()
    got = unit(c, ("P", wire.parse_body("", "SELECT 1")), ("P", wire.parse_body("", "SELECT 2")),
               ("B", wire.bind_body("", "")), ("E", wire.execute_body("", 0)))
    rows = [wire.row_values(b) for t, b in got if t == "D"]
    check(rows == [[b"2"]], "unnamed replaced: %r" % got)
    got = unit(c, ("P", wire.parse_body("", "SELECT 3")))
    c.query("SELECT 4")
    got = unit(c, ("B", wire.bind_body("", "")))
    check(error_of(got) == ("26000", "unnamed prepared statement does not exist"),
          "unnamed after a simple query: %r" % got)
    c.close()


def point(c, sql, types=(), value=b"1", describe=False):
    """Parse, Bind (one text parameter), Describe of the portal (or of the statement) and Execute."""
    what = wire.describe_body("S", "") if describe else wire.describe_body("P", "")
    if describe:
        return unit(c, ("P", wire.parse_body("", sql, types)), ("D", what),
                    ("B", wire.bind_body("", "", [value])), ("E", wire.execute_body("", 0)))
    return unit(c, ("P", wire.parse_body("", sql, types)), ("B", wire.bind_body("", "", [value])),
                ("D", what), ("E", wire.execute_body("", 0)))


def repeated_unnamed_statement(srv):
    """A Parse of the unnamed statement that brings the same text and parameter types again
    gets the same replies as the first, and what the text means now after DDL, a
    search_path change, a role change or other parameter types; a repeatable-read block
    sees the snapshot of its first Parse."""
    c = srv.connect()
    setup = c.query("CREATE SCHEMA ks1; CREATE SCHEMA ks2; "
                    "CREATE TABLE ks2.k (id int PRIMARY KEY, v text); INSERT INTO ks2.k VALUES (1, 'two'); "
                    "CREATE TABLE ks1.other (id int); CREATE ROLE kept_reader; SET search_path = ks1, ks2")
    check(error_of(setup) is None, "repeated unnamed: setup %r" % (error_of(setup),))
    sql = "SELECT * FROM k WHERE id = $1"
    first = point(c, sql)
    check([wire.row_values(b) for t, b in first if t == "D"] == [[b"1", b"two"]], "repeated unnamed: %r" % first)
    for i in range(4):
        check(point(c, sql) == first, "repeated unnamed, Parse %d: %r against %r" % (i + 2, point(c, sql), first))

    steps = [
        # a table of the same name earlier on the path: the text now reads it
        ("CREATE TABLE ks1.k (id int PRIMARY KEY, v text); INSERT INTO ks1.k VALUES (1, 'one')",
         [[b"1", b"one"]], None),
        # a column more: the row description and the row have it
        ("ALTER TABLE ks1.k ADD COLUMN w int DEFAULT 7", [[b"1", b"one", b"7"]], None),
        ("SET search_path = ks2, ks1", [[b"1", b"two"]], None),
        ("GRANT USAGE ON SCHEMA ks2 TO kept_reader; SET ROLE kept_reader", None,
         ("42501", "permission denied for relation k")),
        ("RESET ROLE", [[b"1", b"two"]], None),
        ("ALTER TABLE ks2.k RENAME COLUMN v TO name", [[b"1", b"two"]], None),
    ]
    for command, rows, error in steps:
        out = c.query(command)
        check(error_of(out) is None, "repeated unnamed: %s: %r" % (command, error_of(out)))
        for i in range(3):
            got = point(c, sql)
            check(error_of(got) == error, "repeated unnamed after %s, Parse %d: %r" % (command, i + 1, error_of(got)))
            if error is None:
                check([wire.row_values(b) for t, b in got if t == "D"] == rows,
                      "repeated unnamed after %s, Parse %d: %r" % (command, i + 1, got))
                if i == 0:
                    once = got
                else:
                    check(got == once, "repeated unnamed after %s, Parse %d: %r against %r" % (command, i + 1, got, once))
    names = [n for n, _, _, _, _, _, _ in wire.row_description(next(b for t, b in once if t == "T"))]
    check(names == ["id", "name"], "repeated unnamed: columns after the rename %r" % names)

    # The parameter types as sent are part of the text's identity.
    for types, want in (((0,), 23), ((20,), 20), ((0,), 23), ((20,), 20), ((20,), 20)):
        got = point(c, sql, types, describe=True)
        check(kinds(got)[:3] == ["1", "t", "T"] and got[1][1] == struct.pack("!hI", 1, want),
              "repeated unnamed, types %r: %r" % (types, got[:3]))

    # Still dropped by a simple query, kept or not.
    point(c, sql)
    c.query("SELECT 4")
    got = unit(c, ("B", wire.bind_body("", "", [b"1"])))
    check(error_of(got) == ("26000", "unnamed prepared statement does not exist"),
          "repeated unnamed after a simple query: %r" % (got,))

    # A repeatable-read block sees what was committed before its first Parse, not before its Execute.
    other = srv.connect()
    c.query("SET default_transaction_isolation = 'repeatable read'")
    for i in range(3):
        point(c, sql)
    c.query("BEGIN")
    got = unit(c, ("P", wire.parse_body("", sql)))
    check(kinds(got) == ["1", "Z"], "repeated unnamed: Parse in the block %r" % got)
    updated = other.query("UPDATE ks2.k SET name = 'later' WHERE id = 1")
    check(tag(updated) == ["UPDATE 1"], "repeated unnamed: update %r" % updated)
    got = unit(c, ("B", wire.bind_body("", "", [b"1"])), ("E", wire.execute_body("", 0)))
    check([wire.row_values(b) for t, b in got if t == "D"] == [[b"1", b"two"]],
          "repeated unnamed: repeatable read after a kept Parse %r" % got)
    c.query("COMMIT")
    c.query("RESET default_transaction_isolation")
    check([wire.row_values(b) for t, b in point(c, sql) if t == "D"] == [[b"1", b"later"]],
          "repeated unnamed: after the block")
    c.query("DROP SCHEMA ks1 CASCADE; DROP SCHEMA ks2 CASCADE; DROP ROLE kept_reader")
    other.close()
    c.close()


def repeated_texts_keep_their_reports(srv):
    """A text whose parsing reports something reports it every time it comes, by the
    simple query and by Parse of the unnamed statement, however often it is repeated."""
    c = srv.connect()
    c.query("SET standard_conforming_strings = off")
    long_name = "n" * 70
    cases = [
        ("SELECT 1 AS %s" % long_name, "NOTICE", 'identifier "%s" will be truncated to "%s"' % (long_name, long_name[:63])),
        ("SELECT 'a\\\\b' AS v", "WARNING", "nonstandard use of \\\\ in a string literal"),
    ]
    for sql, severity, message in cases:
        notices = lambda out: [(wire.error_fields(b).get("S"), wire.error_fields(b).get("M")) for t, b in out if t == "N"]
        for i in range(4):
            got = c.query(sql)
            check(notices(got) == [(severity, message)], "simple query %d of %s: %r" % (i + 1, sql, got))
            got = unit(c, ("P", wire.parse_body("", sql)), ("B", wire.bind_body("", "")), ("E", wire.execute_body("", 0)))
            check(notices(got) == [(severity, message)] and kinds(got) == ["N", "1", "2", "D", "C", "Z"],
                  "Parse %d of %s: %r" % (i + 1, sql, got))
    c.close()


def commit_through_execute(srv):
    """Execute of COMMIT ends the block at once: a BEGIN after it, before the Sync, opens a new one."""
    c = srv.connect()
    c.query("BEGIN")
    got = unit(c, ("P", wire.parse_body("c", "COMMIT")), ("B", wire.bind_body("", "c")),
               ("E", wire.execute_body("", 0)),
               ("P", wire.parse_body("b", "BEGIN")), ("B", wire.bind_body("", "b")),
               ("E", wire.execute_body("", 0)))
    check(tag(got) == ["COMMIT", "BEGIN"] and "E" not in kinds(got) and "N" not in kinds(got),
          "commit: %r" % got)
    check(got[-1] == ("Z", b"T"), "commit: state after the new BEGIN %r" % got[-1:])
    got = unit(c, ("P", wire.parse_body("", "COMMIT")), ("B", wire.bind_body("", "")),
               ("E", wire.execute_body("", 0)))
    check(tag(got) == ["COMMIT"] and got[-1] == ("Z", b"I"), "commit: the second block %r" % got)
    c.close()


def parse_edge_cases(srv):
    """An untyped lone parameter, an empty text, and ROLLBACK in a failed block."""
    c = srv.connect()
    got = unit(c, ("P", wire.parse_body("", "SELECT $1")))
    check(error_of(got) == ("42P18", "could not determine data type of parameter $1"),
          "untyped parameter: %r" % (error_of(got),))
    got = unit(c, ("P", wire.parse_body("", "")), ("B", wire.bind_body("", "")),
               ("E", wire.execute_body("", 0)))
    check(kinds(got) == ["1", "2", "I", "Z"], "empty text: %r" % got)

    c.query("BEGIN")
    failed = c.query("SELECT 1/0")
    check(failed[-1] == ("Z", b"E"), "failed block: %r" % failed[-1:])
    got = unit(c, ("P", wire.parse_body("", "SELECT 1")))
    check(error_of(got) == ("25P02", "current transaction is aborted, commands ignored until end of "
                                     "transaction block"), "failed block, Parse of SELECT: %r" % (error_of(got),))
    got = unit(c, ("P", wire.parse_body("", "ROLLBACK")), ("B", wire.bind_body("", "")),
               ("E", wire.execute_body("", 0)))
    check(kinds(got) == ["1", "2", "C", "Z"] and tag(got) == ["ROLLBACK"] and got[-1][1] == b"I",
          "failed block, ROLLBACK: %r" % got)
    c.close()


def main():
    return vs.run_on_one_server("extended query protocol", [driver_conversation, error_skips_to_sync, row_limit, bind_cases, describe_cases, unnamed_statement, repeated_unnamed_statement, repeated_texts_keep_their_reports, commit_through_execute, parse_edge_cases])


if __name__ == "__main__":
    sys.exit(main())
