"""The terminal's output and help commands against a real server: \\ef and
\\sf on functions the server defines, the unaligned, HTML, LaTeX and troff
formats (a golden file over fixed results, and their byte-level edge
cases), \\h over the SQL command table, --help and \\? (golden files), the
large-object commands and their transaction handling, and the pager's
decision on a pseudo-terminal of 24 lines.

    python3 tests/cli/vqterm_output.py BUILD_DIR [--update]

Outputs are compared byte for byte; --update rewrites the golden files.
"""

import fcntl
import os
import pty
import signal
import struct
import subprocess
import sys
import tempfile
import termios

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import vqterm_session as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
EXPECTED = os.path.join(HERE, "expected")
UPDATE = "--update" in sys.argv
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))


def run(srv, args, stdin_text="", env=None, cwd=None):
    return vs.vqterm(["-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U", vqmaster_server.USER,
                      "-d", vqmaster_server.DB] + list(args), stdin_text=stdin_text, env=env, cwd=cwd)


def run_bytes(srv, args, script):
    p = subprocess.run([vs.VQTERM, "-X", "-q"] + args + ["-h", "127.0.0.1", "-p", str(srv.port), "-U", vqmaster_server.USER,
                        "-d", vqmaster_server.DB], input=script.encode(), capture_output=True,
                       timeout=vs.wire.scaled(120))
    return p.returncode, p.stdout, p.stderr.decode()


def golden(name, text):
    path = os.path.join(EXPECTED, name)
    if UPDATE:
        with open(path, "w") as f:
            f.write(text)
        return
    with open(path) as f:
        want = f.read()
    if not check(text == want, "%s differs from the golden file" % name):
        for n, (a, b) in enumerate(zip(text.splitlines(), want.splitlines()), 1):
            if a != b:
                print("  line %d: got %r, want %r" % (n, a, b), file=sys.stderr)
                break


EDITOR_SCRIPT = """#!/bin/sh
# Records its arguments and the file it was given, then rewrites the file
# with EDIT_TEXT unless that is unset.
printf '%s\\n' "$@" > "$EDIT_LOG"
for last; do :; done
cp "$last" "$EDIT_LOG.before"
if [ -n "${EDIT_TEXT+set}" ]; then printf '%s\\n' "$EDIT_TEXT" > "$last"; fi
exit 0
"""

ADDONE_DEF = ("CREATE OR REPLACE FUNCTION public.addone(a integer)\n RETURNS integer\n LANGUAGE sql\n"
              "AS $function$\nselect a\n  + 1\n$function$\n")


def function_source_cases(srv, work):
    rc, out, err = run(srv, ["-q", "-c", "create function addone(a integer) returns integer language sql "
                             "as $function$\nselect a\n  + 1\n$function$"])
    check((rc, err) == (0, ""), "create addone: %r" % ((rc, out, err),))
    definition = run(srv, ["-q", "-t", "-A", "-c", "select vq_get_functiondef('addone'::regproc)"])[1]
    check(definition == ADDONE_DEF + "\n", "the server's definition: %r" % definition)
    numbered = ("        CREATE OR REPLACE FUNCTION public.addone(a integer)\n         RETURNS integer\n"
                "         LANGUAGE sql\n1       AS $function$\n2       select a\n3         + 1\n4       $function$\n")
    cases = [
        # (script, output, error)
        ("\\sf addone\n", ADDONE_DEF, ""),
        ("\\sf+ addone\n", numbered, ""),
        ("\\sf addone(integer);\n", ADDONE_DEF, ""),
        ("\\sf\n", "", "function name is required\n"),
        ("\\sf nosuch\n", "", 'ERROR:  function "nosuch" does not exist\n'),
        ("\\sf addone(text)\n", "", 'ERROR:  function "addone(text)" does not exist\n'),
    ]
    for script, want_out, want_err in cases:
        got = run(srv, ["-q"], stdin_text=script)
        check(got == (0, want_out, want_err), "%r: got %r" % (script, got))

    editor = os.path.join(work, "editor.sh")
    with open(editor, "w") as f:
        f.write(EDITOR_SCRIPT)
    os.chmod(editor, 0o755)
    tmp = os.path.join(work, "edit-tmp")
    os.mkdir(tmp)
    log = os.path.join(work, "editor.log")
    template = ("CREATE FUNCTION ( )\n RETURNS \n LANGUAGE \n"
                " -- common options:  IMMUTABLE  STABLE  STRICT  SECURITY DEFINER\nAS $function$\n\n$function$\n")
    replaced = "create or replace function addone(a integer) returns integer language sql as 'select a * 10';"
    cases = [
        # (script, environment, output, error, editor arguments before the file, file before the edit)
        # Line 2 of the body is line 5 of the file: three header lines come first.
        ("\\ef addone 2;\n", {"VQTERM_EDITOR_LINENUMBER_ARG": "+"}, "No changes\n", "", ["+5"],
         ADDONE_DEF),
        # After a closing parenthesis the line number needs no blank.
        ("\\ef addone(integer)1\n", {"VQTERM_EDITOR_LINENUMBER_ARG": "--line="}, "No changes\n", "",
         ["--line=4"], ADDONE_DEF),
        ("\\ef addone\nselect addone(4);\n", {"EDIT_TEXT": replaced}, " addone \n--------\n     40\n(1 row)\n\n",
         "", [], ADDONE_DEF),
        ("\\ef\n", {"EDIT_TEXT": "select 'from the template' as t;"},
         "         t         \n-------------------\n from the template\n(1 row)\n\n", "", [], template),
        ("\\ef addone 0\n", {}, "", "invalid line number: 0\n", None, None),
        # A name of digits only is a name (here read as the OID 12), not a line number.
        ("\\ef 12\n", {}, "", "ERROR:  cache lookup failed for function 12\n", None, None),
        ("\\ef nosuch 3\n", {}, "", 'ERROR:  function "nosuch" does not exist\n', None, None),
    ]
    for script, extra, want_out, want_err, want_args, want_before in cases:
        for leftover in (log, log + ".before"):
            if os.path.exists(leftover):
                os.unlink(leftover)
        env = dict(os.environ, VQTERM_EDITOR=editor, TMPDIR=tmp, EDIT_LOG=log, **extra)
        got = run(srv, ["-q"], stdin_text=script, env=env)
        check(got == (0, want_out, want_err), "%r %r: got %r" % (script, extra, got))
        if want_args is None:
            check(not os.path.exists(log), "%r: the editor ran" % script)
        else:
            with open(log) as f:
                args = f.read().splitlines()
            check(args[:-1] == want_args and args[-1].startswith(tmp + "/vqterm.edit."),
                  "%r: editor arguments %r" % (script, args))
            with open(log + ".before") as f:
                before = f.read()
            check(before == want_before, "%r: the edit file held %r" % (script, before))
        check(os.listdir(tmp) == [], "%r: the edit file stayed: %r" % (script, os.listdir(tmp)))
    got = run(srv, ["-q", "-c", "\\ef addone"])
    check(got == (1, "", "no query buffer\n"), "\\ef under -c: %r" % (got,))


FIXED_ROWS = ("select * from (values (1, '  lead & <b> \"q\"', E'x_y$%{}\\\\'), "
              "(22, 'a  b', E'two\\nlines')) as v(n, \"t_x\", m)")


def format_script():
    """Every format and its expanded form at borders 0 to 3, tuples only, title and footers."""
    lines = []
    for fmt in ("unaligned", "html", "latex", "latex-longtable", "troff-ms"):
        for expanded in ("off", "on"):
            for border in range(4):
                lines += ["\\echo '== %s expanded %s border %d'" % (fmt, expanded, border),
                          "\\pset format %s" % fmt, "\\pset expanded %s" % expanded,
                          "\\pset border %d" % border, FIXED_ROWS + ";"]
            lines += ["\\echo '== %s expanded %s tuples only, title'" % (fmt, expanded),
                      "\\pset tuples_only on", FIXED_ROWS + ";", "\\pset tuples_only off",
                      "\\pset title 'A & B_%'", FIXED_ROWS + ";", "\\pset footer off", FIXED_ROWS + ";",
                      "\\pset footer on", "\\pset title"]
    return "\n".join(lines) + "\n"


def format_cases(srv):
    rc, out, err = run(srv, ["-q"], stdin_text=format_script())
    check((rc, err) == (0, ""), "formats: %r" % ((rc, err),))
    golden("vqterm_formats.out", out)
    two = "select 1 as a, 2 as b union all select 3, 4"
    cases = [
        # (printing options, statement, output bytes)
        (["format=unaligned", "fieldsep_zero", "recordsep_zero"], two, b"a\0b\x001\x002\x003\x004\0(2 rows)\0"),
        (["format=unaligned", "recordsep=;"], two, b"a|b;1|2;3|4;(2 rows)\n"),
        (["format=unaligned", "expanded"], two, b"a|1\nb|2\n\na|3\nb|4\n"),
        (["format=unaligned"], "select 1 as n, 'x' as t", b"n|t\n1|x\n(1 row)\n"),
        (["format=html", "tuples_only"], "select '  x' as c, 'a  b' as d, '   ' as e",
         b'<table border="1">\n  <tr valign="top">\n    <td align="left">&nbsp;&nbsp;x</td>\n'
         b'    <td align="left">a  b</td>\n    <td align="left">&nbsp; </td>\n  </tr>\n</table>\n\n'),
        (["format=html", "border=5", 'tableattr=class="x"', "tuples_only"], "select 1",
         b'<table border="5" class="x">\n  <tr valign="top">\n    <td align="right">1</td>\n  </tr>\n'
         b'</table>\n\n'),
        (["format=latex-longtable", "tableattr=0.2 0.3"], "select 'a' as x, 'b' as y, 'c' as z",
         b"\\begin{longtable}{p{0.2\\textwidth} | p{0.3\\textwidth} | p{0.3\\textwidth}}\n"
         b"\\small\\textbf{\\textit{x}} & \\small\\textbf{\\textit{y}} & \\small\\textbf{\\textit{z}} \\\\\n"
         b"\\midrule\n\\endfirsthead\n"
         b"\\small\\textbf{\\textit{x}} & \\small\\textbf{\\textit{y}} & \\small\\textbf{\\textit{z}} \\\\\n"
         b"\\midrule\n\\endhead\n"
         b"\\raggedright{a}\n&\n\\raggedright{b}\n&\n\\raggedright{c} \\tabularnewline\n\\end{longtable}\n"),
        (["format=latex", "tuples_only"], "select E'$%&_{}\\\\\\n' as c",
         b"\\begin{tabular}{l}\n\\$\\%\\&\\_\\{\\}\\backslash\\\\ \\\\\n\\end{tabular}\n\n\\noindent \n"),
        (["format=troff-ms", "tuples_only"], "select E'a\\\\b' as c, 2 as d",
         b".LP\n.TS\ncenter;\nl | r.\na\\(rsb\t2\n.TE\n.DS L\n.DE\n"),
        # Batches of FETCH_COUNT make one unaligned table: header once, footer at the end.
        (["format=unaligned"], "\\set FETCH_COUNT 2\nselect g from generate_series(1, 5) g",
         b"g\n1\n2\n3\n4\n5\n(5 rows)\n"),
    ]
    for options, statement, want in cases:
        args = []
        for option in options:
            args += ["-P", option]
        rc, out, err = run_bytes(srv, args, statement + ";\n")
        check((rc, out, err) == (0, want, ""), "%r %r: got %r" % (options, statement, (rc, out, err)))


def help_command_cases(srv):
    rc, out, err = run(srv, ["-q"], stdin_text="\\h\n")
    lines = out.splitlines()
    check((rc, err) == (0, "") and lines[0] == "Available help:" and len(lines) == 81,
          "\\h listing: %r" % ((rc, lines[:2], len(lines), err),))
    check(lines[1] == "  " + "ABORT".ljust(33) + "DEALLOCATE" and lines[80] == "  " + "CREATE VIEW".ljust(33) + "WITH",
          "\\h listing rows: %r %r" % (lines[1], lines[80]))

    def commands(topic):
        got = run(srv, ["-q"], stdin_text="\\h %s\n" % topic)
        return [line[len("Command:     "):] for line in got[1].splitlines() if line.startswith("Command:     ")]
    cases = [
        ("select", ["SELECT"]),
        ("select into", ["SELECT INTO"]),
        ("drop table foo", ["DROP TABLE", "DROP TABLESPACE"]),
        ("create tab", ["CREATE TABLE", "CREATE TABLE AS", "CREATE TABLESPACE"]),
        ("create table", ["CREATE TABLE"]),
        ("Vacuum", ["VACUUM"]),
        ("alter foo", []),
        ("foo", []),
    ]
    for topic, want in cases:
        got = commands(topic)
        check(got == want, "\\h %s: %r" % (topic, got))
    every = commands("*")
    check(len(every) == 160 and every[0] == "ABORT" and every[-1] == "WITH", "\\h * lists every command")
    got = commands("alter foo qux")
    check(got == [c for c in every if c.startswith("ALTER ")] and len(got) == 35, "\\h alter foo qux: %r" % got)
    got = run(srv, ["-q"], stdin_text="\\h abort;  \n\\h reset\n\\h nosuch thing\n")
    check(got == (0, "Command:     ABORT\nDescription: abort the current transaction\nSyntax:\n"
                     "ABORT [ WORK | TRANSACTION ]\n\n"
                     "Command:     RESET\nDescription: restore the value of a run-time parameter to the "
                     "default value\nSyntax:\nRESET configuration_parameter\nRESET ALL\n\n"
                     'No help available for "nosuch thing".\nTry \\h with no arguments to see available help.\n',
                  ""), "\\h texts: %r" % (got,))
    # SELECT, TABLE and WITH show one synopsis.
    bodies = {}
    for topic in ("select", "table", "with"):
        text = run(srv, ["-q"], stdin_text="\\h %s\n" % topic)[1]
        bodies[topic] = text[text.index("Syntax:\n"):]
    check(len(set(bodies.values())) == 1, "SELECT, TABLE and WITH synopses differ")


def syntax_table_checks(work):
    """The table's generator refuses data that break its rules."""
    data = os.path.join(SOURCE, "src", "bin", "terminal", "sql_syntax.dat")
    keywords = os.path.join(SOURCE, "src", "backend", "parser", "keywords.list")
    generator = os.path.join(SOURCE, "src", "bin", "terminal", "gen_sql_syntax.py")
    with open(data) as f:
        text = f.read()
    cases = [
        # (change, part of the error)
        (lambda t: t.replace("ABORT [ WORK | TRANSACTION ]", "ABORT [ WROK | TRANSACTION ]"), "WROK is no keyword"),
        (lambda t: t.replace("= DEALLOCATE", "= ZZZ"), "does not follow"),
        (lambda t: t.replace("RESET configuration_parameter\nRESET ALL", "RESET ALL"), "RESET differs"),
        (lambda t: t.replace("= WITH\n: retrieve rows from a table or view\n@ SELECT",
                             "= WITH\n: retrieve rows from a table or view\nWITH query"), "share one synopsis"),
        (lambda t: t.replace("\n= LISTEN\n: listen for a notification\nLISTEN channel\n", "\n"), "159 commands"),
        (lambda t: t.replace("! BUFFERS ", "! BUFFERS SELECT "), "SELECT is a keyword"),
        (lambda t: t.replace("LOAD 'filename'", "LOAD 'fileName'"), "mixes upper and lower case"),
    ]
    for change, want in cases:
        changed = change(text)
        check(changed != text, "the case %r changes nothing" % want)
        path = os.path.join(work, "changed.dat")
        with open(path, "w") as f:
            f.write(changed)
        p = subprocess.run([sys.executable, generator, path, keywords, os.path.join(work, "out.inc")],
                           capture_output=True, text=True)
        check(p.returncode != 0 and want in p.stderr, "generator on %r: %r" % (want, (p.returncode, p.stderr)))
    p = subprocess.run([sys.executable, generator, data, keywords, os.path.join(work, "out.inc")],
                       capture_output=True, text=True)
    check((p.returncode, p.stderr) == (0, ""), "generator on the real data: %r" % ((p.returncode, p.stderr),))


def usage_cases(srv):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VQ")}
    env.update(VQUSER="alice", VQPORT="5999")
    got = vs.vqterm(["--help"], env=env)
    check(got[0] == 0 and got[2] == "", "--help status: %r" % ((got[0], got[2]),))
    golden("vqterm_help.out", got[1])
    got = run(srv, ["-q"], stdin_text="\\?\n\\H\n\\x auto\n\\t on\n\\timing on\n\\?\n")
    check(got[0] == 0 and got[2] == "", "\\? status: %r" % ((got[0], got[2]),))
    first, second = got[1][:len(got[1]) // 2], got[1][len(got[1]) // 2:]
    golden("vqterm_backslash_help.out", first)
    for want in ("toggle HTML output mode (currently on)", "show only rows (currently on)",
                 "toggle expanded output (currently auto)", "toggle timing of commands (currently on)"):
        check(want in second and want not in first, "\\? after the changes lacks %r" % want)
    got = run(srv, ["-q", "-c", "\\copyright"])
    check(got[0] == 0 and got[1].startswith("Vortaq Database Management System\n") and got[2] == "",
          "\\copyright: %r" % (got,))


def large_object_cases(srv, work):
    source = os.path.join(work, "lo_source.bin")
    with open(source, "wb") as f:
        f.write(bytes(range(256)) * 100)
    os.chmod(source, 0o644)
    target = os.path.join(work, "lo_target.bin")
    rc, out, err = run(srv, [], stdin_text="\\lo_import %s\n\\echo :LASTOID\n" % source)
    lines = out.splitlines()
    check(rc == 0 and err == "" and len(lines) == 2 and lines[0] == "lo_import " + lines[1],
          "\\lo_import: %r" % ((rc, out, err),))
    oid = lines[1] if len(lines) == 2 else "0"
    script = "\\lo_export %s %s\n\\lo_list\n\\lo_unlink %s\n\\lo_list\n" % (oid, target, oid)
    got = run(srv, [], stdin_text=script)
    check(got[0] == 0 and got[2] == "" and got[1].startswith("lo_export\n         Large objects\n")
          and (" %s | vqsuper | \n(1 row)\n\nlo_unlink %s\n" % (oid, oid)) in got[1]
          and got[1].endswith("(0 rows)\n\n"), "export, list, unlink: %r" % (got,))
    with open(source, "rb") as a, open(target, "rb") as b:
        check(a.read() == b.read(), "the exported object differs from the imported file")
    # \dl is the same listing as \lo_list.
    rc, out, err = run(srv, [], stdin_text="\\lo_import %s\n\\lo_list\n\\dl\n" % source)
    parts = out.split("\n", 1)
    check(rc == 0 and err == "" and len(parts) == 2 and parts[0].startswith("lo_import ")
          and "(1 row)" in parts[1] and parts[1][:len(parts[1]) // 2] == parts[1][len(parts[1]) // 2:],
          "\\dl: %r" % ((rc, out, err),))
    run(srv, [], stdin_text="\\lo_unlink %s\n" % parts[0][len("lo_import "):])
    count = "select count(*) from vq_catalog.vq_largeobject_metadata;\n"
    cases = [
        # (script, status, output, error)
        # With AUTOCOMMIT off the import stays in the open transaction: ROLLBACK removes it.
        ("\\set AUTOCOMMIT off\n\\lo_import %s\nrollback;\n%s" % (source, count), 0, None, ""),
        ("begin;\nselect nosuch;\n\\lo_unlink 1\nrollback;\n", 0, "BEGIN\nROLLBACK\n",
         'ERROR:  column "nosuch" does not exist\n\\lo_unlink: current transaction is aborted\n'),
        # A failed export leaves no transaction of its own behind: BEGIN starts one without a warning.
        ("\\lo_export 4000000000 %s\nbegin;\nrollback;\n" % target, 0, "BEGIN\nROLLBACK\n", None),
        ("\\lo_export 1\n\\lo_import\n\\lo_unlink\n", 0, "",
         "\\lo_export: missing required argument\n\\lo_import: missing required argument\n"
         "\\lo_unlink: missing required argument\n"),
    ]
    for script, want_rc, want_out, want_err in cases:
        rc, out, err = run(srv, ["-t", "-A"], stdin_text=script)
        if want_out is None:
            check(out.startswith("lo_import ") and out.endswith("\n0\n"), "%r: %r" % (script, out))
            want_out = out
        if want_err is None:
            check(err.startswith("ERROR:  ") and "WARNING" not in err and err.count("\n") == 1,
                  "%r: %r" % (script, err))
            want_err = err
        check((rc, out, err) == (want_rc, want_out, want_err), "%r: got %r" % (script, (rc, out, err)))
    got = run(srv, ["-q", "-t", "-A", "-c", count])
    check(got == (0, "0\n", ""), "large objects left: %r" % (got,))


def copy_lost_connection_case(srv, work):
    """A backend that ends during COPY FROM STDIN: the terminal reports the lost connection."""
    rc, out, err = run(srv, ["-q", "-c", "create table lost (a int)"])
    check((rc, err) == (0, ""), "create lost: %r" % ((rc, out, err),))
    pid_file = os.path.join(work, "copy.pid")
    script = ("\\o %s\nselect vq_backend_pid();\n\\o\n"
              "\\copy lost from program 'sleep 2; seq 1 300000'\n" % pid_file)
    p = subprocess.Popen([vs.VQTERM, "-X", "-q", "-t", "-A", "-h", "127.0.0.1", "-p", str(srv.port), "-U",
                          vqmaster_server.USER, "-d", vqmaster_server.DB], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work)
    # The script stays open until the end, so the terminal waits for it after the COPY.
    p.stdin.write(script.encode())
    p.stdin.flush()
    pid = ""
    ok = vqmaster_server.wait_for(lambda: os.path.exists(pid_file) and open(pid_file).read().endswith("\n"))
    if ok:
        pid = open(pid_file).read().strip()
        got = run(srv, ["-q", "-t", "-A", "-c", "select vq_terminate_backend(%s)" % pid])
        check(got == (0, "t\n", ""), "terminate: %r" % (got,))
    out, err = p.communicate(timeout=vs.wire.scaled(120))
    check(ok and p.returncode == 2 and "connection to server was lost\n" in err.decode(),
          "lost during COPY: %r" % ((p.returncode, out, err),))


PAGER_SCRIPT = """#!/bin/sh
# Records that it ran and what it was given.
cat > "$PAGER_LOG"
"""


def pager_cases(srv, work):
    pager = os.path.join(work, "pager.sh")
    with open(pager, "w") as f:
        f.write(PAGER_SCRIPT)
    os.chmod(pager, 0o755)
    log = os.path.join(work, "pager.log")
    steps = [
        # (statement, paged)
        ("select g from generate_series(1, 3) g;", False),
        ("select g from generate_series(1, 100) g;", True),
        ("\\pset pager always", False),
        ("select g from generate_series(1, 3) g;", True),
        ("\\pset pager off", False),
        ("select g from generate_series(1, 100) g;", False),
    ]
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        env = dict(os.environ, PAGER=pager, PAGER_LOG=log)
        try:
            os.execve(vs.VQTERM, [vs.VQTERM, "-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U",
                                  vqmaster_server.USER, "-d", vqmaster_server.DB], env)
        finally:
            os._exit(127)
    con = vs.Console.__new__(vs.Console)
    con.pid, con.fd, con.seen = pid, fd, b""
    con.expect("template1=# ")
    for statement, paged in steps:
        if os.path.exists(log):
            os.unlink(log)
        con.send(statement + "\r")
        got = con.expect("template1=# ")
        rows = statement.count("100") and 100 or 3
        if statement.startswith("\\"):
            check(not os.path.exists(log), "%r ran the pager" % statement)
            continue
        if paged:
            with open(log) as f:
                text = f.read()
            check(text.endswith("(%d rows)\n\n" % rows) and "(%d rows)" % rows not in got,
                  "%r: not paged: %r" % (statement, got[-200:]))
        else:
            check(not os.path.exists(log) and ("(%d rows)" % rows) in got, "%r: paged" % statement)
    con.send("\\q\r")
    check(con.wait() == 0, "pager session status")


def main():
    work = tempfile.mkdtemp(prefix="vqterm_output.")
    os.chmod(work, 0o755)
    srv = None
    try:
        syntax_table_checks(work)
        srv = vqmaster_server.Server(work, "main").start()
        if vqmaster_server.failures == 0:
            function_source_cases(srv, work)
            format_cases(srv)
            help_command_cases(srv)
            usage_cases(srv)
            large_object_cases(srv, work)
            copy_lost_connection_case(srv, work)
            pager_cases(srv, work)
        else:
            check(False, "the server did not start")
    finally:
        if srv is not None:
            srv.stop()
        wire.remove_work_dir(work, vs.failures > 0)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("vqterm output: all checks passed")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
