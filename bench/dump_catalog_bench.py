"""vq_dump's catalog reading against its floor: `vq_dump -s` of a database
of TABLES tables (each with two columns, one with a default, and a check
constraint), against the same queries and statements run alone by wqcat on
one connection (those the server logged for one such dump, in their order).
The table data against cat of the table's files is bench/dump_data_bench.py.

    python3 bench/dump_catalog_bench.py BUILD_DIR [TABLES [ROUNDS]]

TABLES defaults to 10000; the pair is timed in ROUNDS interleaved rounds
(default 3) and the medians compared.  Not a test: it checks only that each
step succeeded.
"""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import DUMP, USER, VQTERM, WQCAT, timed, vqmaster_server  # noqa: E402


def logged_statements(text):
    """The statements of a server log, one a line: a line break inside a quoted literal becomes its escape,
    any other a blank (wqcat sends every line of its input as one query text)."""
    statements = []
    for line in text.splitlines():
        if line.startswith("LOG:  statement: "):
            statements.append(line[len("LOG:  statement: "):])
        elif line.startswith("\t") and statements:
            statements[-1] += "\n" + line[1:]
    flat = []
    for statement in statements:
        out, quoted = [], False
        for ch in statement:
            if ch == "'":
                quoted = not quoted
            out.append(("\\n" if quoted else " ") if ch == "\n" else ch)
        flat.append("".join(out) + "\n")
    return "".join(flat)


def main():
    tables = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    work = tempfile.mkdtemp(prefix="vq_dump_catalog_bench.")
    os.chmod(work, 0o755)
    srv = None
    try:
        # the dump's transaction holds a share lock on every table
        srv = vqmaster_server.Server(work, "srv", conf_lines=["max_locks_per_transaction = %d"
                                                               % max(64, tables // 50)]).start()
        conn = ["-p", str(srv.port), "-U", USER]
        timed([VQTERM, "-X", "-q"] + conn + ["-d", "template1", "-c", "CREATE DATABASE many"])
        script = "".join("CREATE TABLE t%d (id integer DEFAULT 1, v text, CHECK (id > 0));\n" % i
                         for i in range(tables))
        took, _ = timed([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1"] + conn + ["-d", "many"], input=script.encode())
        print("made %d tables in %.1f s" % (tables, took))
        # one dump with its statements logged
        term = [VQTERM, "-X", "-q"] + conn + ["-d", "many", "-c"]
        timed(term + ["ALTER DATABASE many SET log_statement = 'all'"])
        start = len(srv.log_text())
        timed([DUMP] + conn + ["-s", "-f", os.devnull, "many"])
        queries = logged_statements(srv.log_text()[start:])
        timed(term + ["ALTER DATABASE many RESET log_statement"])
        info = "port=%d user=%s dbname=many" % (srv.port, USER)
        reads, alone = [], []
        for _ in range(rounds):
            reads.append(timed([DUMP] + conn + ["-s", "-f", os.devnull, "many"])[0])
            alone.append(timed([WQCAT, info], input=queries.encode())[0])
        r, a = statistics.median(reads), statistics.median(alone)
        print("catalog reading of %d tables: vq_dump %.3f s, the same %d queries by wqcat %.3f s, ratio %.2f"
              % (tables, r, queries.count("\n"), a, r / a))
    finally:
        if srv is not None:
            srv.stop()
        shutil.rmtree(work, ignore_errors=True)


main()
