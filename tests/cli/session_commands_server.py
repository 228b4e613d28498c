"""EXPLAIN's structured formats, EXPLAIN ANALYZE (of a hash join too),
cursors, LISTEN/NOTIFY between sessions and LOCK TABLE NOWAIT on a real
server: `vortaq -D <cluster> -p <port>` on a copy of the run's test
cluster, driven over the wire.

    python3 tests/cli/session_commands_server.py BUILD_DIR

The JSON and XML outputs are read back with the standard parsers, the YAML
output with a reader of the subset EXPLAIN writes.  Notifications: every
"nothing arrived" check is a query answered without an 'A' before its
ReadyForQuery, and every wait for one is a blocking read under the
harness's scaled socket timeout.
"""

import json
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check
XML_NAMESPACE = "urn:vortaq:explain:1"


def result(conn, sql):
    """(rows as lists of texts, command tags, first error's fields or None, notifications)."""
    rows, tags, error, notes = [], [], None, []
    for t, body in conn.query(sql):
        if t == "D":
            rows.append(wire.row_values(body))
        elif t == "C":
            tags.append(body[:-1].decode())
        elif t == "E" and error is None:
            error = wire.error_fields(body)
        elif t == "A":
            notes.append(notification(body))
    return rows, tags, error, notes


def plan_text(conn, sql):
    rows, _, error, _ = result(conn, sql)
    check(error is None, "%s: %s" % (sql, error))
    return [r[0].decode() if isinstance(r[0], bytes) else r[0] for r in rows]


def notification(body):
    (pid,) = struct.unpack("!i", body[:4])
    channel, payload = body[4:].split(b"\0")[:2]
    return pid, channel.decode(), payload.decode()


def yaml_subset(text):
    """Key/value pairs of EXPLAIN's YAML, with their indentation: [(indent, key, value)]."""
    out = []
    for line in text.split("\n"):
        m = re.match(r"^( *)(- )?([A-Za-z][A-Za-z /-]*): ?(.*)$", line)
        check(m is not None, "YAML line not understood: %r" % line)
        if m is None:
            continue
        indent = len(m.group(1)) + (2 if m.group(2) else 0)
        value = m.group(4)
        if value.startswith('"'):
            value = json.loads(value)
        out.append((indent, m.group(3), value))
    return out


def explain_formats_case(srv):
    a = srv.connect()
    result(a, "CREATE TABLE t (a int, b text)")
    query = "SELECT a, b FROM t WHERE b < '<x>' AND a = 1"
    doc = json.loads(plan_text(a, "EXPLAIN (FORMAT JSON, VERBOSE) " + query)[0])
    plan = doc[0]["Plan"]
    check(plan["Node Type"] == "Seq Scan" and plan["Relation Name"] == "t" and plan["Schema"] == "public",
          "JSON: node and relation: %r" % plan)
    check(plan["Output"] == ["a", "b"], "JSON: output list %r" % plan.get("Output"))
    check(plan["Filter"] == "((t.b < '<x>'::text) AND (t.a = 1))" or plan["Filter"] == "((t.a = 1) AND (t.b < '<x>'::text))",
          "JSON: filter %r" % plan.get("Filter"))
    check(isinstance(plan["Total Cost"], float) and isinstance(plan["Plan Width"], int), "JSON: numbers are numbers")

    root = ET.fromstring(plan_text(a, "EXPLAIN (FORMAT XML, COSTS OFF) " + query)[0])
    ns = {"e": XML_NAMESPACE}
    check(root.tag == "{%s}explain" % XML_NAMESPACE, "XML: root %r" % root.tag)
    node = root.find("e:Query/e:Plan", ns)
    check(node is not None and node.find("e:Node-Type", ns).text == "Seq Scan", "XML: node type")
    check("<x>" in node.find("e:Filter", ns).text, "XML: the escaped filter reads back")
    check(node.find("e:Total-Cost", ns) is None, "XML: COSTS OFF leaves out the costs")

    pairs = yaml_subset(plan_text(a, "EXPLAIN (FORMAT YAML, COSTS OFF) " + query)[0])
    check(pairs[0] == (2, "Plan", ""), "YAML: the query's first line %r" % (pairs[0],))
    check((4, "Node Type", "Seq Scan") in pairs and (4, "Alias", "t") in pairs, "YAML: node properties %r" % pairs)

    # ANALYZE: rows and loops; a node under a filter that is never true never runs.
    lines = plan_text(a, "EXPLAIN (ANALYZE, COSTS OFF) SELECT * FROM t WHERE false")
    check(re.match(r"^Result \(actual time=\d+\.\d{3}\.\.\d+\.\d{3} rows=0 loops=1\)$", lines[0]) is not None,
          "ANALYZE: head line %r" % lines[0])
    check(lines[2] == "  ->  Seq Scan on t (never executed)", "ANALYZE: never executed %r" % lines)
    check(re.match(r"^Total runtime: \d+\.\d{3} ms$", lines[-1]) is not None, "ANALYZE: total %r" % lines[-1])
    lines = plan_text(a, "EXPLAIN (ANALYZE, TIMING OFF, COSTS OFF, BUFFERS) SELECT * FROM vq_class")
    check(re.match(r"^Seq Scan on vq_class \(actual rows=\d+ loops=1\)$", lines[0]) is not None,
          "ANALYZE without timing %r" % lines[0])
    check(re.match(r"^  Buffers: shared hit=\d+$", lines[1]) is not None, "buffer line without zero counts %r" % lines)
    doc = json.loads(plan_text(a, "EXPLAIN (ANALYZE, FORMAT JSON, BUFFERS) SELECT * FROM t WHERE false")[0])
    inner = doc[0]["Plan"]["Plans"][0]
    check(inner["Actual Loops"] == 0 and inner["Shared Read Blocks"] == 0 and inner["Parent Relationship"] == "Outer",
          "JSON: a node that never ran %r" % inner)
    check(doc[0]["Triggers"] == [] and isinstance(doc[0]["Total Runtime"], float), "JSON: triggers and runtime")
    # A sort that ran reports its method and space: in memory, and spilled under a small work_mem.
    small = "SELECT x FROM generate_series(1, 200) x ORDER BY x DESC"
    lines = plan_text(a, "EXPLAIN (ANALYZE, TIMING OFF, COSTS OFF) " + small)
    check(re.match(r"^  Sort Method: quicksort  Memory: \d+kB$", lines[2]) is not None, "sort in memory %r" % lines)
    query = "SELECT x FROM generate_series(1, 20000) x ORDER BY x DESC"
    a.query("SET work_mem = 64")
    lines = plan_text(a, "EXPLAIN (ANALYZE, TIMING OFF, COSTS OFF) " + query)
    check(re.match(r"^  Sort Method: external (merge|sort)  Disk: \d+kB$", lines[2]) is not None,
          "spilled sort %r" % lines)
    doc = json.loads(plan_text(a, "EXPLAIN (ANALYZE, FORMAT JSON) " + query)[0])
    plan = doc[0]["Plan"]
    check(plan["Sort Space Type"] == "Disk" and isinstance(plan["Sort Space Used"], int)
          and plan["Sort Method"].startswith("external"), "JSON: sort details %r" % plan)
    check("Sort Method" not in "\n".join(plan_text(a, "EXPLAIN (COSTS OFF) " + query)), "no sort details without ANALYZE")
    a.query("RESET work_mem")
    a.close()


def hash_buckets_case(srv):
    """EXPLAIN ANALYZE of a hash join whose inner side was estimated at 300 rows and gave 60,000: the
    table grows its buckets to ten rows each (8,192, not the 1,024 it was sized for), in one batch or
    in the batches that splitting a small work_mem gives, and the join finds the same rows."""
    a = srv.connect()
    for sql in ["CREATE TABLE hj_dim (k int)", "INSERT INTO hj_dim SELECT g FROM generate_series(1, 60000) g",
                "CREATE TABLE hj_fact (k int)", "INSERT INTO hj_fact SELECT g % 2000 FROM generate_series(1, 20000) g",
                "ANALYZE hj_fact", "ANALYZE hj_dim", "SET enable_nestloop = off", "SET enable_mergejoin = off"]:
        _, _, error, _ = result(a, sql)
        check(error is None, "%s: %s" % (sql, error))
    # The filter's default selectivity makes the estimate 300 rows; every row passes it.
    query = "SELECT count(*) FROM hj_fact f JOIN hj_dim d ON f.k = d.k WHERE d.k + 0 = d.k"
    for mem, details in [("16MB", r"Buckets: 8192  Batches: 1  Memory Usage: \d+kB"),
                         ("1MB", r"Buckets: 2048  Batches: 4 \(originally 1\)  Memory Usage: \d+kB")]:
        a.query("SET work_mem = '%s'" % mem)
        lines = plan_text(a, "EXPLAIN (ANALYZE, TIMING OFF, COSTS OFF) " + query)
        shown = [line.strip() for line in lines if line.strip().startswith("Buckets:")]
        check(len(shown) == 1 and re.match("^%s$" % details, shown[0]) is not None,
              "hash details with work_mem %s: %r" % (mem, lines))
        check("Hash (actual rows=60000 loops=1)" in "\n".join(lines), "hashed side with work_mem %s: %r" % (mem, lines))
        rows, _, error, _ = result(a, query)
        check(error is None and rows == [[b"19990"]], "hash join with work_mem %s: %r %s" % (mem, rows, error))
    a.query("RESET ALL")
    a.close()


def cursor_tags_case(srv):
    a = srv.connect()
    _, tags, error, _ = result(a, "BEGIN; DECLARE c CURSOR FOR VALUES (1), (2), (3); MOVE 2 IN c; FETCH ALL FROM c; "
                                  "MOVE BACKWARD ALL IN c; COMMIT")
    check(error is None, "cursor statements: %r" % error)
    check(tags == ["BEGIN", "DECLARE CURSOR", "MOVE 2", "FETCH 1", "MOVE 3", "COMMIT"], "command tags %r" % tags)
    a.close()


def notify_case(srv):
    a = srv.connect()
    b = srv.connect()
    check(result(a, "LISTEN c")[2] is None, "LISTEN c")

    # Nothing reaches A before B commits; then exactly one notification for the two equal ones.
    check(result(b, "BEGIN; NOTIFY c, 'x'; NOTIFY c, 'x'")[2] is None, "NOTIFY inside a block")
    check(result(a, "SELECT 1")[3] == [], "a notification arrived before the commit")
    result(b, "COMMIT")
    t, body = a.read_message()
    check(t == "A" and notification(body) == (b.pid, "c", "x"), "the notification: %r %r" % (t, body))
    check(result(a, "SELECT 1")[3] == [], "two equal notifications were delivered twice")

    # Different payloads come in order.
    result(b, "BEGIN; NOTIFY c, 'a'; NOTIFY c, 'b'; COMMIT")
    got = [notification(a.read_message()[1]) for _ in range(2)]
    check(got == [(b.pid, "c", "a"), (b.pid, "c", "b")], "two notifications in order: %r" % got)

    # A session gets its own notification after its commit; a rolled-back one never comes.
    notes = result(a, "NOTIFY c, 'self'")[3]
    check(notes == [(a.pid, "c", "self")], "own notification %r" % notes)
    result(b, "BEGIN; NOTIFY c, 'gone'; ROLLBACK")
    result(b, "NOTIFY d, 'other channel'")
    check(result(a, "SELECT 1")[3] == [], "a rolled-back or unlistened notification arrived")

    # Many notifications of growing size cross pages (filler entries) and all arrive in order.
    result(b, "BEGIN; " + " ".join("NOTIFY c, '%s%d';" % ("p" * (i * 37 % 700), i) for i in range(400)) + " COMMIT")
    got = [notification(a.read_message()[1])[2] for _ in range(400)]
    check(got == ["%s%d" % ("p" * (i * 37 % 700), i) for i in range(400)], "400 notifications across pages")

    # UNLISTEN: nothing more arrives.
    result(a, "UNLISTEN c")
    result(b, "NOTIFY c, 'late'")
    check(result(a, "SELECT 1")[3] == [], "a notification after UNLISTEN")
    a.close()
    b.close()


def lock_nowait_case(srv):
    a = srv.connect()
    b = srv.connect()
    _, _, error, _ = result(a, "CREATE TABLE parent (a int); CREATE TABLE child () INHERITS (parent)")
    check(error is None, "inheritance tables: %r" % error)
    check(result(b, "BEGIN; LOCK TABLE child IN ACCESS EXCLUSIVE MODE")[2] is None, "B locks the child")
    _, _, error, _ = result(a, "BEGIN; LOCK TABLE parent NOWAIT")
    check(error is not None and error.get("C") == "55P03" and error.get("M") == 'could not obtain lock on relation "child"',
          "LOCK TABLE parent NOWAIT: %r" % error)
    result(a, "ROLLBACK")
    check(result(a, "BEGIN; LOCK TABLE ONLY parent NOWAIT; ROLLBACK")[2] is None, "LOCK TABLE ONLY parent")
    result(b, "ROLLBACK")
    check(result(a, "BEGIN; LOCK TABLE parent NOWAIT; ROLLBACK")[2] is None, "LOCK TABLE parent once free")
    a.close()
    b.close()


def main():
    return vqmaster_server.run_on_one_server(
        "session commands on the server", [explain_formats_case, hash_buckets_case, cursor_tags_case, notify_case, lock_nowait_case])


if __name__ == "__main__":
    sys.exit(main())
