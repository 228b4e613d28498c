#!/usr/bin/env python3
"""Converts the expected output of tests/sql scripts from the single-user
form to the terminal's form, and checks that only the form changed.

    scripts/convert_sql_expected.py [--build BUILD_DIR] [--scripts DIR] [--force] NAME...

The single-user form is what `vortaq --single` wrote: expected/NAME.out
with a "backend>" transcript of the rows and expected/NAME.err with the
report lines (ERROR, WARNING, NOTICE, DETAIL, HINT).  The terminal's form
is what tests/cli/sql_scripts.sh compares: the output of
`vqterm -X -a -q -d template1` over the script (every input line echoed,
aligned tables, report lines in place), in expected/NAME.out alone.

Each NAME is run through the real client (tests/cli/sql_scripts.sh on a
scratch copy of the script) twice in one run: as it is, which gives the
new expected file, and behind a preamble that sets the date, time-zone and
interval styles back to those of a single-user session of the test
cluster (the driver gives the terminal "Vortaq, MDY", PST8PDT and
vortaq_verbose).  The second output is read back into the result sets
(column names and rows) and the report lines, which must equal those of
the single-user files, and the first must have the same result sets and
report lines as the second, its values written in the driver's styles
(those value differences are listed for reading).  Accepted differences of
form: report lines lose the SQLSTATE and the " at character N" position
that the single-user log carried and that the terminal, at its default
verbosity, does not print; NOTICE lines appear that the single-user log
(log_min_messages = warning) did not keep; a statement that failed while
running shows no column header any more.  Any other difference is printed
and the files are left alone, unless --force is given.  On success expected/NAME.out is replaced and expected/NAME.err
removed.  A script whose expected file is already in the terminal's form
is left alone.  --scripts names another directory of scripts (with its
expected/) than tests/sql.  Run as root, the run needs VQ_TEST_USER as the
tests do.
Exits 1 when any script could not be converted.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SQL = os.path.join(TOP, "tests", "sql")
BANNER = "Vortaq stand-alone backend"
REPORT = re.compile(r"^(ERROR|FATAL|WARNING|NOTICE|DETAIL|HINT):  ")
COMPARED_REPORTS = REPORT
EXTRA_REPORT = re.compile(r"^(CONTEXT|QUERY|LOCATION|INFO|LOG|DEBUG):  ")


def read(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return f.read()


def is_single_user_form(text):
    return BANNER in "\n".join(text.split("\n")[:3])


# --- the single-user form -------------------------------------------------

ATTR = re.compile(r"^\t\s*(\d+): (.*)\t\(typeid = \d+, len = -?\d+, typmod = -?\d+, byval = [tf]\)$")


def parse_single_user(text):
    """The result sets of a backend transcript: [(names, [row, ...])], a
    row being a list of values (None for a null)."""
    text = text.replace("backend> ", "\n\0\n")
    lines = text.split("\n")
    sets = []
    cur = None          # [names, rows, state, row]
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line == "\0" or line == "" or line.startswith(BANNER):
            if line == "\0":
                cur = None
            continue
        if line == "\t----":
            if cur is None:
                raise ValueError("a row end without a header")
            if cur[2] == "header":
                cur[2] = "rows"
            else:
                cur[1].append(cur[3])
                cur[3] = [None] * len(cur[0])
            continue
        # An attribute line; a value may run over several lines.
        while not ATTR.match(line) and i < len(lines):
            line += "\n" + lines[i]
            i += 1
        m = ATTR.match(line)
        if not m:
            raise ValueError("unreadable line: %r" % line)
        num, body = int(m.group(1)), m.group(2)
        starts_set = cur is None or (cur[2] == "rows" and all(v is None for v in cur[3])
                                     and num == 1 and ' = "' not in body)
        if starts_set:
            cur = [[], [], "header", None]
            sets.append(cur)
        if cur[2] == "header":
            cur[0].append(body)
            cur[3] = [None] * len(cur[0])
            continue
        name = cur[0][num - 1]
        prefix = name + ' = "'
        if not (body.startswith(prefix) and body.endswith('"')):
            raise ValueError("unreadable value line: %r" % line)
        cur[3][num - 1] = body[len(prefix):-1]
    return [(s[0], s[1]) for s in sets]


def single_user_reports(text):
    out = []
    for line in text.split("\n"):
        m = re.search(r"(ERROR|FATAL|WARNING|NOTICE|DETAIL|HINT):.*", line)
        if not m:
            continue
        report = m.group(0)
        report = re.sub(r"^(\w+):  [0-9A-Z]{5}: ", r"\1:  ", report)
        report = re.sub(r" at character \d+$", "", report)
        out.append(report)
    return out


# --- the terminal's form --------------------------------------------------

ROWCOUNT = re.compile(r"^\((\d+) rows?\)$")


def cells(line, spans):
    return [line[a:b] for a, b in spans]


def parse_terminal(text, script_lines):
    """The result sets, the report lines and the lines that are none of
    these nor an echoed script line."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    sets, reports, other = [], [], []
    echo = list(script_lines)
    i = 0
    while i < len(lines):
        line = lines[i]
        if echo and line == echo[0]:
            echo.pop(0)
            i += 1
            continue
        if REPORT.match(line) or EXTRA_REPORT.match(line):
            if REPORT.match(line):
                reports.append(line)
            i += 1
            continue
        if line == "":
            i += 1
            continue
        # A table: header, dashes, rows, "(N rows)".
        if i + 1 < len(lines) and re.fullmatch(r"-+(\+-+)*", lines[i + 1]):
            dashes = lines[i + 1]
            spans, start = [], 0
            for seg in dashes.split("+"):
                spans.append((start, start + len(seg)))
                start += len(seg) + 1
            names = [c.strip() for c in cells(line.ljust(len(dashes)), spans)]
            rows = []
            j = i + 2
            while j < len(lines) and not ROWCOUNT.match(lines[j]):
                rows.append(cells(lines[j].ljust(len(dashes)), spans))
                j += 1
            if j == len(lines) or int(ROWCOUNT.match(lines[j]).group(1)) != len(rows):
                other.append(line)
                i += 1
                continue
            sets.append((names, rows))
            i = j + 1
            continue
        other.append(line)
        i += 1
    return sets, reports, other, echo


def cell_matches(cell, value):
    """The aligned printer pads a value to the column's width, on the right
    (text) or on the left (numbers), with one blank on each side."""
    if value is None:
        value = ""
    inner = cell[1:-1] if len(cell) >= 2 else cell.strip()
    width = len(inner)
    return inner in (value.ljust(width), value.rjust(width)) or cell.strip() == value.strip() == ""


def pair_sets(old_sets, new_sets, problems, notes):
    """Pairs the result sets; the single-user transcript also shows the
    header of a statement that failed while running, which has no rows."""
    pairs, j = [], 0
    for n, (onames, orows) in enumerate(old_sets, 1):
        if j < len(new_sets) and new_sets[j][0] == onames:
            pairs.append((n, (onames, orows), new_sets[j]))
            j += 1
        elif not orows:
            notes.append("result %d (%s): a header without rows, of a statement that failed"
                         % (n, ", ".join(onames)))
        else:
            problems.append("result %d: columns %r before, %r now"
                            % (n, onames, new_sets[j][0] if j < len(new_sets) else None))
            return pairs
    if j != len(new_sets):
        problems.append("%d result sets more now" % (len(new_sets) - j))
    return pairs


def compare(old_sets, old_reports, new_sets, new_reports, notes):
    problems = []
    # NOTICEs reach the terminal; the single-user log did not keep them.
    kept = [r for r in new_reports if not r.startswith("NOTICE:  ") or r in old_reports]
    for r in new_reports:
        if r not in kept:
            notes.append("a notice the single-user log did not keep: " + r)
    new_reports = kept
    for n, (onames, orows), (nnames, nrows) in pair_sets(old_sets, new_sets, problems, notes):
        if len(orows) != len(nrows):
            problems.append("result %d: %d rows before, %d now" % (n, len(orows), len(nrows)))
            continue
        for r, (orow, nrow) in enumerate(zip(orows, nrows), 1):
            for c, (value, cell) in enumerate(zip(orow, nrow)):
                if not cell_matches(cell, value):
                    problems.append("result %d, row %d, column %s: %r before, %r now"
                                    % (n, r, onames[c], value, cell))
    if old_reports != new_reports:
        problems.append("report lines differ:\n  before: %s\n  now:    %s"
                        % ("\n          ".join(old_reports), "\n          ".join(new_reports)))
    return problems


# The styles of a single-user session of the test cluster (its vortaq.conf).
SINGLE_USER_STYLES = ["SET datestyle = 'ISO, MDY';", "SET timezone = 'GMT';",
                      "SET intervalstyle = vortaq;"]
CHECK_SUFFIX = "__single_user_styles"


def run_terminal(build, scripts):
    """The terminal's output of each script (name: text), from one run of
    the real client."""
    scratch = tempfile.mkdtemp()
    try:
        os.chmod(scratch, 0o755)
        os.makedirs(os.path.join(scratch, "expected"))
        for name, text in scripts.items():
            with open(os.path.join(scratch, name + ".sql"), "w") as f:
                f.write(text)
            open(os.path.join(scratch, "expected", name + ".out"), "w").close()
        for dirpath, dirnames, filenames in os.walk(scratch):
            for f in dirnames + filenames:
                os.chmod(os.path.join(dirpath, f), 0o755)
        p = subprocess.run(["bash", os.path.join(TOP, "tests", "cli", "sql_scripts.sh"), build,
                            "--scripts", scratch] + list(scripts),
                           capture_output=True, text=True)
        m = re.search(r"^outputs kept in (\S+) ", p.stdout, re.M)
        if not m:
            sys.exit("the run of the scripts failed:\n" + p.stdout + p.stderr)
        run = m.group(1)
        outputs = {}
        for name in scripts:
            path = os.path.join(run, "results", name + ".out")
            outputs[name] = read(path) if os.path.exists(path) else None
        shutil.rmtree(os.path.dirname(run), ignore_errors=True)
        return outputs
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def lines_of(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def check_conversion(name, new, checked, script):
    """Problems (which stop the conversion) and notes (accepted differences
    of form, for reading)."""
    problems, notes = [], []
    out = os.path.join(SQL, "expected", name + ".out")
    err = os.path.join(SQL, "expected", name + ".err")
    old_out = read(out) if os.path.exists(out) else ""
    old_err = read(err) if os.path.exists(err) else ""
    try:
        old_sets = parse_single_user(old_out)
    except ValueError as e:
        return ["cannot read the single-user output: %s" % e], notes
    # The run in single-user styles has the old results.
    c_sets, c_reports, c_other, c_unechoed = parse_terminal(checked, SINGLE_USER_STYLES + script)
    problems += compare(old_sets, single_user_reports(old_err), c_sets, c_reports, notes)
    # The run in the driver's styles has the same results, written in those styles.
    n_sets, n_reports, n_other, n_unechoed = parse_terminal(new, script)
    for what, other, unechoed in (("", n_other, n_unechoed), (" (single-user styles)", c_other, c_unechoed)):
        if unechoed:
            problems.append("script lines not echoed%s: %r" % (what, unechoed[:3]))
        if other:
            problems.append("lines that are no echo, report or table%s: %r" % (what, other[:5]))
    if n_reports != c_reports:
        problems.append("the report lines depend on the styles")
    if [(x[0], len(x[1])) for x in n_sets] != [(x[0], len(x[1])) for x in c_sets]:
        problems.append("the result sets depend on the styles")
    else:
        for n, ((names, rows), (_, crows)) in enumerate(zip(n_sets, c_sets), 1):
            for r, (row, crow) in enumerate(zip(rows, crows), 1):
                for col, cell, ccell in zip(names, row, crow):
                    if cell.strip() != ccell.strip():
                        notes.append("result %d, row %d, column %s in the driver's styles: %r for %r"
                                     % (n, r, col, cell.strip(), ccell.strip()))
    return problems, notes


def main():
    global SQL
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--scripts", default=SQL, help="the directory of the scripts")
    ap.add_argument("--force", action="store_true",
                    help="write the new form even when the results differ")
    ap.add_argument("names", nargs="+")
    args = ap.parse_args()
    SQL = os.path.abspath(args.scripts)

    todo = []
    for name in args.names:
        out = os.path.join(SQL, "expected", name + ".out")
        if not os.path.exists(os.path.join(SQL, name + ".sql")):
            sys.exit("no script tests/sql/%s.sql" % name)
        if os.path.exists(out) and not is_single_user_form(read(out)):
            print("%s: already in the terminal's form" % name)
            continue
        todo.append(name)
    if not todo:
        return 0
    scripts = {}
    for name in todo:
        text = read(os.path.join(SQL, name + ".sql"))
        scripts[name] = text
        scripts[name + CHECK_SUFFIX] = "".join(l + "\n" for l in SINGLE_USER_STYLES) + text
    outputs = run_terminal(os.path.abspath(args.build), scripts)
    failed = 0
    for name in todo:
        new, checked = outputs[name], outputs[name + CHECK_SUFFIX]
        if new is None or checked is None:
            print("%s: the run wrote no result" % name)
            failed += 1
            continue
        problems, notes = check_conversion(name, new, checked, lines_of(scripts[name]))
        if problems and not args.force:
            print("%s: NOT converted, the results differ:" % name)
            for p in problems:
                print("  " + p)
            failed += 1
            continue
        with open(os.path.join(SQL, "expected", name + ".out"), "w",
                  encoding="utf-8", errors="surrogateescape") as f:
            f.write(new)
        err = os.path.join(SQL, "expected", name + ".err")
        if os.path.exists(err):
            os.unlink(err)
        print("%s: converted%s" % (name, " (forced)" if problems else ""))
        for p in problems:
            print("  problem: " + p)
        for n in notes:
            print("  note: " + n)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
