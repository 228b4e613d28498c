"""The terminal's backslash commands that need a real connection, a
console or several programs: -P, the prompt escapes under a pseudo-terminal,
the connection commands (\\c, \\password, \\encoding) against a server that
asks for md5 passwords, \\copy (its parser, inline data, files, programs,
a million rows out and back in) and the order of output and error lines
on one file.

    python3 tests/cli/vqterm_commands.py BUILD_DIR

Outputs are compared byte for byte.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import vqterm_session as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check


def run(srv, args, stdin_text="", user=vqmaster_server.USER, db=vqmaster_server.DB, cwd=None, env=None):
    return vs.vqterm(["-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U", user, "-d", db] + list(args),
                     stdin_text=stdin_text, cwd=cwd, env=env)


def sql(srv, text):
    rc, out, err = run(srv, ["-q", "-t", "-A", "-c", text])
    check(rc == 0 and err == "", "%r: %r" % (text, (rc, out, err)))
    # The rows as "a|b" lines, whichever format the printer uses for -A.
    return "".join("|".join(f.strip() for f in line.split("|")) + "\n" for line in out.splitlines() if line.strip())


def pset_option_cases(srv):
    cases = [
        # (options, command, status, output, error)
        (["-P", "nosuch=1"], "select 1", 1, "",
         '\\pset: unknown option: nosuch\nvqterm: could not set printing parameter "nosuch=1"\n'),
        (["-P", "format=html"], "\\pset format", 0, "Output format is html.\n", ""),
        (["-P", "null=(nil)", "-P", "footer=off"], "select null as n", 0, "   n   \n-------\n (nil)\n\n", ""),
        (["-P", "tuples_only"], "select 7", 0, "        7\n\n", ""),
        (["-P", "border=2"], "\\pset border", 0, "Border style is 2.\n", ""),
    ]
    for options, command, want_rc, want_out, want_err in cases:
        got = run(srv, options + ["-c", command])
        check(got == (want_rc, want_out, want_err), "%r %r: got %r" % (options, command, got))


def prompt_cases(srv):
    sql(srv, "create role bob login")
    con = vs.Console(["-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U", "bob", "-d", "template1"])
    con.expect("template1=> ")
    con.send("select (\r")
    check(con.expect("template1(> ").endswith("\r\ntemplate1(> "), "open parenthesis")
    con.send("1);\r")
    con.expect("template1=> ")
    # COPY data at the console: the hint, then PROMPT3 before each line.
    con.send("create temp table typed (a int);\r")
    con.expect("template1=> ")
    con.send("\\copy typed from stdin\r")
    got = con.expect(">> ")
    check(got.endswith("\r\nEnter data to be copied followed by a newline.\r\n"
                       "End with a backslash and a period on a line by itself.\r\n>> "), "copy hint: %r" % got)
    con.send("5\r")
    check(con.expect(">> ") == "5\r\n>> ", "second copy prompt")
    con.send("\\.\r")
    got = con.expect("template1=> ")
    check(got == "\\.\r\nCOPY 1\r\ntemplate1=> ", "end of copy: %r" % got)
    steps = [
        # (typed, what follows up to and with the next prompt)
        ("\\set PROMPT1 '%x%/%R%# '", "template1=> "),
        ("begin;", "BEGIN\r\n*template1=> "),
        ("select nosuch;", 'ERROR:  column "nosuch" does not exist\r\n!template1=> '),
        ("rollback;", "ROLLBACK\r\ntemplate1=> "),
        ("\\set PROMPT1 '[%:PORT:][%:nosuch:]%n@%M:%>%% '", "[%d][]bob@127.0.0.1:%d%% " % (srv.port, srv.port)),
        ("\\set PROMPT1 '%m|%~|%033[1m|%?%[%]> '", "127|template1|\x1b[1m|> "),
        ("\\set PROMPT1 '%`echo from-a-command`> '", "from-a-command> "),
        ("\\set PROMPT1 '%`false`> '", "> "),
        ("\\set PROMPT1 %" + "a" * 300, "a" * 256),
    ]
    for typed, prompt in steps:
        con.send(typed + "\r")
        got = con.expect(typed + "\r\n" + prompt)
        check(got.endswith(typed + "\r\n" + prompt), "prompt after %r: %r" % (typed, got))
    con.send("\\q\r")
    check(con.wait() == 0, "prompt session status")


def md5_server(work):
    srv = vqmaster_server.Server(work, "md5")
    with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
        f.write("host all vqsuper 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 md5\n")
    return srv.start()


def login(srv, user, db, password, extra=()):
    con = vs.Console(["-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U", user, "-d", db] + list(extra))
    con.expect("Password for user %s: " % user)
    con.send(password + "\r")
    con.expect("%s=> " % db)
    return con


def connection_cases(work):
    srv = md5_server(work)
    try:
        sql(srv, "create role carol login password 'secret'")
        sql(srv, "create database otherdb")
        con = login(srv, "carol", "template1", "secret")
        steps = [
            # (typed, what follows up to the next prompt)
            ("\\conninfo", 'You are connected to database "template1" as user "carol" on host "127.0.0.1" '
             'at port "%d".\r\ntemplate1=> ' % srv.port),
            ("\\c otherdb", 'You are now connected to database "otherdb" as user "carol".\r\notherdb=> '),
            ("\\c nosuchdb", 'FATAL:  database "nosuchdb" does not exist\r\nPrevious connection kept\r\n'
             'otherdb=> '),
            ("\\c - - - -", 'You are now connected to database "otherdb" as user "carol".\r\notherdb=> '),
            ("\\encoding nosuch", "nosuch: invalid encoding name or conversion procedure not found\r\n"
             "otherdb=> "),
            ("\\encoding LATIN1", "otherdb=> "),
            ("\\encoding", "LATIN1\r\notherdb=> "),
            ("\\echo :ENCODING", "LATIN1\r\notherdb=> "),
        ]
        for typed, want in steps:
            con.send(typed + "\r")
            got = con.expect(want)
            check(got == typed + "\r\n" + want, "%r: %r" % (typed, got))
        # A connection string takes nothing from the old connection, so the
        # password is asked for again.
        con.send("\\c 'host=127.0.0.1 port=%d dbname=template1 user=carol'\r" % srv.port)
        con.expect("Password for user carol: ")
        con.send("secret\r")
        got = con.expect("template1=> ")
        check('You are now connected to database "template1" as user "carol".\r\n' in got, "conninfo \\c: %r" % got)
        # \password: different entries change nothing.
        con.send("\\password\r")
        con.expect("Enter new password: ")
        con.send("one\r")
        con.expect("Enter it again: ")
        con.send("two\r")
        got = con.expect("template1=> ")
        check(got.endswith("Passwords didn't match.\r\ntemplate1=> "), "\\password mismatch: %r" % got)
        check(sql(srv, "select rolpassword from vq_authid where rolname = 'carol'")
              == sql(srv, "select 'md5' || md5('secretcarol')"), "the password changed after a mismatch")
        # Equal entries: the md5 form is stored, and the echoed statement
        # shows it only as '...'.
        con.send("\\set ECHO_HIDDEN on\r")
        con.expect("template1=> ")
        con.send("\\password\r")
        con.expect("Enter new password: ")
        con.send("n3w\r")
        con.expect("Enter it again: ")
        con.send("n3w\r")
        got = con.expect("template1=> ")
        check("ALTER USER carol PASSWORD '...'\r\n" in got and "md5" not in got, "\\password echo: %r" % got)
        con.send("\\q\r")
        check(con.wait() == 0, "connection session status")
        stored = sql(srv, "select rolpassword from vq_authid where rolname = 'carol'").strip()
        check(len(stored) == 35 and stored.startswith("md5") and all(c in "0123456789abcdef" for c in stored[3:]),
              "stored password: %r" % stored)
        check(stored == sql(srv, "select 'md5' || md5('n3wcarol')").strip(), "stored password is not n3w's")
        con = login(srv, "carol", "template1", "n3w")
        con.send("\\q\r")
        check(con.wait() == 0, "login with the new password")
        # A failed \c in a script drops the connection and ends it with status 2.
        rc, out, err = run(srv, [], stdin_text="\\c nosuchdb\nselect 1;\n")
        check((rc, out) == (2, "") and err.startswith('\\connect: FATAL:  database "nosuchdb" does not exist\n'),
              "script \\c: %r" % ((rc, out, err),))
        # \encoding never fails: ON_ERROR_STOP goes on.
        got = run(srv, ["-v", "ON_ERROR_STOP=1"], stdin_text="\\encoding nosuch\n\\echo after\n")
        check(got == (0, "after\n", "nosuch: invalid encoding name or conversion procedure not found\n"),
              "\\encoding under ON_ERROR_STOP: %r" % (got,))
    finally:
        srv.stop()


def copy_cases(srv, work):
    sql(srv, "create table ct (a int, b text)")
    data = os.path.join(work, "data.txt")
    with open(data, "w") as f:
        f.write("1\tone\n2\ttwo\n")
    os.chmod(work, 0o755)
    os.chmod(data, 0o644)
    cases = [
        # (script, status, output, error)
        ("\\copy ct (a from x\n", 0, "", "\\copy: parse error at end of line\n"),
        ("\\copy ct (a, b) fro x\n", 0, "", '\\copy: parse error at "fro"\n'),
        ("\\copy ct from program nope\n", 0, "", '\\copy: parse error at "nope"\n'),
        ("\\copy ct from '.'\n", 0, "", ".: cannot copy from/to a directory\n"),
        ("\\copy ct from '%s'\n\\copy (select a, b, ')' from ct order by a) to stdout\n" % data, 0,
         "1\tone\t)\n2\ttwo\t)\n", ""),
        ("\\copy public.ct (b, a) from stdin with csv\n\\. ,3\ny,4\n\\.\nselect count(*) from ct where a > 2;\n", 0,
         " count \n-------\n     2\n(1 row)\n\n", ""),
        ("\\copy ct to program 'sort -r' with csv\n", 0, "4,y\n3,\\. \n2,two\n1,one\n", ""),
        ("\\copy ct from program 'exit 3'\n", 0, "", "exit 3: child process exited with exit code 3\n"),
        ("\\copy (select ')''' as q) to stdout\n", 0, ")'\n", ""),
        ("\\COPY ct to pstdout where\n", 0, "", None),
    ]
    for script, want_rc, want_out, want_err in cases:
        rc, out, err = run(srv, ["-q"], stdin_text=script, cwd=work)
        if want_err is None:
            want_err = err if err.startswith("ERROR:  ") else "(a syntax error)"
        check((rc, out, err) == (want_rc, want_out, want_err), "%r: got %r" % (script, (rc, out, err)))
    # pstdin is the terminal's own standard input, also while a script runs.
    script = os.path.join(work, "pstdin.sql")
    with open(script, "w") as f:
        f.write("\\copy ct (a, b) from pstdin\nselect b from ct where a = 9;\n")
    os.chmod(script, 0o644)
    got = run(srv, ["-q", "-f", script], stdin_text="9\tfrom the terminal\n\\.\n")
    check(got == (0, "         b         \n-------------------\n from the terminal\n(1 row)\n\n", ""),
          "pstdin: %r" % (got,))
    # A million rows out to a file and back in give the same rows.
    sql(srv, "create table big (n int, t text); insert into big select g, 'row ' || g from generate_series(1, 1000000) g")
    out_file = os.path.join(work, "big.txt")
    rc, out, err = run(srv, ["-q"], stdin_text="\\copy big to '%s'\ncreate table big2 (n int, t text);\n"
                       "\\copy big2 from '%s'\n" % (out_file, out_file), cwd=work)
    check((rc, err) == (0, ""), "million rows: %r" % ((rc, out, err),))
    got = sql(srv, "select count(*), sum(n), sum(case when t = 'row ' || n then 1 else 0 end) from big2")
    check(got == "1000000|500000500000|1000000\n", "million rows back: %r" % got)
    got = sql(srv, "select count(*) from (select * from big except select * from big2) d")
    check(got == "0\n", "million rows differ: %r" % got)


def interleaving_case(srv, work):
    """Output and error lines keep their order on one file."""
    script = os.path.join(work, "order.sql")
    with open(script, "w") as f:
        f.write("select nosuch1;\nselect repeat('x', 1000) as r;\nselect nosuch2;\n")
    os.chmod(script, 0o644)
    bad = 0
    for _ in range(20):
        with open(os.path.join(work, "order.out"), "w+b") as f:
            subprocess.run([vs.VQTERM, "-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U", vqmaster_server.USER,
                            "-d", vqmaster_server.DB, "-f", script], stdout=f, stderr=subprocess.STDOUT,
                           timeout=vs.wire.scaled(60))
            f.seek(0)
            text = f.read().decode()
        a, b, c = text.find("nosuch1"), text.find("x" * 1000), text.find("nosuch2")
        if not (0 <= a < b < c):
            bad += 1
    check(bad == 0, "output and errors out of order in %d of 20 runs" % bad)


EDITOR_SCRIPT = """#!/bin/sh
# Records its arguments and the file it was given, then rewrites the file at once.
printf '%s\\n' "$@" > "$EDIT_LOG"
for last; do :; done
cp "$last" "$EDIT_LOG.before"
printf '%s\\n' "$EDIT_TEXT" > "$last"
exit "${EDIT_STATUS:-0}"
"""


def edit_cases(srv, work):
    editor = os.path.join(work, "editor.sh")
    with open(editor, "w") as f:
        f.write(EDITOR_SCRIPT)
    os.chmod(editor, 0o755)
    tmp = os.path.join(work, "edit-tmp")
    os.mkdir(tmp)
    log = os.path.join(work, "editor.log")
    cases = [
        # (script, environment, status, output, error, editor arguments after the first)
        ("select 1\n\\e\n", {"EDIT_TEXT": "select 'edited' as e;"}, 0, "   e    \n--------\n edited\n(1 row)\n\n",
         "", []),
        ("select 1\n\\e 12\n", {"EDIT_TEXT": "select 2 as two;", "VQTERM_EDITOR_LINENUMBER_ARG": "+"}, 0,
         " two \n-----\n   2\n(1 row)\n\n", "", ["+12"]),
        ("select 1\n\\e 12\n", {"EDIT_TEXT": "select 2;"}, 0, " ?column? \n----------\n        1\n(1 row)\n\n",
         "environment variable VQTERM_EDITOR_LINENUMBER_ARG must be set to specify a line number\n", None),
        ("select 1\n\\e 0\n", {"EDIT_TEXT": "select 2;"}, 0, " ?column? \n----------\n        1\n(1 row)\n\n",
         "invalid line number: 0\n", None),
        # A failed editor leaves the buffer, which runs at the end of the input.
        ("select 3\n\\e\n", {"EDIT_TEXT": "select 4;", "EDIT_STATUS": "1"}, 0,
         " ?column? \n----------\n        3\n(1 row)\n\n", "", []),
        # An editor with options is split into its words, as crontab and git split it.
        ("select 1\n\\e\n", {"EDIT_TEXT": "select 'edited' as e;", "VQTERM_EDITOR": editor + " -nw  --wait"}, 0,
         "   e    \n--------\n edited\n(1 row)\n\n", "", ["-nw", "--wait"]),
    ]
    for script, extra, want_rc, want_out, want_err, want_args in cases:
        if os.path.exists(log):
            os.unlink(log)
        env = dict(os.environ, VQTERM_EDITOR=editor, TMPDIR=tmp, EDIT_LOG=log)
        env.update(extra)
        got = run(srv, ["-q"], stdin_text=script, env=env)
        check(got == (want_rc, want_out, want_err), "\\e %r %r: got %r" % (script, extra, got))
        if want_args is None:
            check(not os.path.exists(log), "%r: the editor ran" % script)
        elif not os.path.exists(log):
            check(False, "%r %r: the editor did not run" % (script, extra))
        else:
            with open(log) as f:
                args = f.read().splitlines()
            check(args[:-1] == want_args and args[-1].startswith(tmp + "/vqterm.edit.") and args[-1].endswith(".sql"),
                  "%r: editor arguments %r" % (script, args))
            with open(log + ".before") as f:
                before = f.read()
            check(before == script.split("\n")[0] + "\n", "%r: the edit file held %r" % (script, before))
        check(os.listdir(tmp) == [], "%r: the edit file stayed: %r" % (script, os.listdir(tmp)))
    # \w writes the buffer.
    target = os.path.join(work, "written.sql")
    got = run(srv, ["-q"], stdin_text="select 5\n\\w %s\n\\r\n\\w |cat\n\\w\n\\watch\n" % target)
    check(got == (0, "", "\\w: missing required argument\n\\watch cannot be used with an empty query\n"),
          "\\w: %r" % (got,))
    with open(target) as f:
        check(f.read() == "select 5\n", "\\w wrote the wrong text")
    got = run(srv, ["-q", "-c", "\\e"])
    check(got == (1, "", "no query buffer\n"), "\\e under -c: %r" % (got,))
    # \e FILE with an editor that leaves FILE as it was (quit without saving)
    # loads FILE; the previous statement does not run again.
    named = os.path.join(work, "named.sql")
    with open(named, "w") as f:
        f.write("select 'from the file' as f;\n")
    env = dict(os.environ, VQTERM_EDITOR="true")
    got = run(srv, ["-q"], stdin_text="select 'previous' as p;\n\\e %s\n" % named, env=env)
    check(got == (0, "    p     \n----------\n previous\n(1 row)\n\n"
                     "       f       \n---------------\n from the file\n(1 row)\n\n", ""),
          "\\e FILE unchanged: %r" % (got,))
    missing = os.path.join(work, "no-such-editor")
    got = run(srv, ["-q"], stdin_text="select 1\n\\e\n\\r\n", env=dict(os.environ, VQTERM_EDITOR=missing + " -nw"))
    check(got == (0, "", 'could not start editor "%s -nw"\n' % missing), "a missing editor with options: %r" % (got,))


# \watch over statements that start a COPY: the error, then the connection
# takes the next statement (none runs after the error under ON_ERROR_STOP).
WATCH_COPY_SCRIPTS = [
    "copy (select 1) to stdout \\watch 1\n",
    "create temp table watched (a int);\ncopy watched from stdin \\watch 1\n",
]


def watch_copy_cases(srv, work):
    after = "select 'goes on' as after;\n"
    shown = "  after  \n---------\n goes on\n(1 row)\n\n"
    for i, script in enumerate(WATCH_COPY_SCRIPTS):
        path = os.path.join(work, "watch_copy%d.sql" % i)
        with open(path, "w") as f:
            f.write(script + after)
        for extra, want in (([], (0, shown, "")), (["-v", "ON_ERROR_STOP=1"], (3, "", ""))):
            rc, out, err = run(srv, ["-q", "-f", path] + extra)
            want_err = "vqterm:%s:%d: \\watch cannot be used with COPY\n" % (path, script.count("\n"))
            check((rc, out, err) == (want[0], want[1], want_err), "-f %r %r: %r" % (script, extra, (rc, out, err)))
    con = open_console(srv)
    for script in WATCH_COPY_SCRIPTS:
        con.send(script.replace("\n", "\r"))
        got = con.expect("\\watch cannot be used with COPY")
        con.expect("template1=# ")
        con.send(after.replace("\n", "\r"))
        got = con.expect("template1=# ")
        check(" goes on\r\n(1 row)" in got, "after \\watch of %r: %r" % (script, got))
    close_console(con, "\\watch over COPY")


def kept_by_interrupt_case(srv):
    # Ctrl-C at the prompt keeps the statement being typed; the line that
    # ends it runs the statement and shows its rows.
    con = open_console(srv)
    con.send("select 'kept' as a\r")
    con.expect("template1-# ")
    con.send("\x03")
    # The terminal echoes ^C as it sends the signal; the line that follows
    # is sent once the terminal's cancel thread took the signal, as when
    # a person types it.
    con.expect("^C")
    check(signal_taken(con.pid, signal.SIGINT), "the terminal did not take the interrupt")
    con.send(";\r")
    got = con.expect("template1=# ")
    check(" kept\r\n(1 row)" in got, "the statement kept by Ctrl-C: %r" % got)
    close_console(con, "Ctrl-C at the prompt")


def signal_taken(pid, signo):
    """Waits until no thread of the process has the signal pending (its sigwait took it)."""
    bit = 1 << (signo - 1)
    deadline = time.monotonic() + vs.wire.scaled(30)
    while time.monotonic() < deadline:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        if not (int(fields["ShdPnd"], 16) | int(fields["SigPnd"], 16)) & bit:
            return True
        time.sleep(0.01)
    return False


def open_console(srv):
    """vqterm on a pseudo-terminal, at its first prompt."""
    con = vs.Console(connect_args_for(srv))
    con.expect("template1=# ")
    return con


def close_console(con, what):
    con.send("\\q\r")
    check(con.wait() == 0, "%s session status" % what)


def watch_case(srv):
    con = vs.Console(connect_args_for(srv))
    con.expect("template1=# ")
    con.send("select 41 + 1 as answer \\watch 1\r")
    con.expect("Watch every 1s\t")
    con.expect("(1 row)")
    con.expect("Watch every 1s\t")
    con.send("\x03")
    got = con.expect("template1=# ")
    con.send("select 'goes on' as after;\r")
    got = con.expect("template1=# ")
    check(" goes on\r\n(1 row)" in got, "after \\watch: %r" % got)
    con.send("\\q\r")
    check(con.wait() == 0, "\\watch session status")


def connect_args_for(srv):
    return ["-X", "-h", "127.0.0.1", "-p", str(srv.port), "-U", vqmaster_server.USER, "-d", vqmaster_server.DB]


def fetch_batch_cases(srv):
    """FETCH_COUNT 100: one header, the footer after the last batch, also after an empty last fetch."""
    for count in (250, 200, 100, 99):
        rc, out, err = vs.vqterm(connect_args_for(srv) + ["-v", "FETCH_COUNT=100", "-c",
                                 "select g from generate_series(1, %d) g" % count])
        lines = out.split("\n")
        check(rc == 0 and err == "" and lines[0].strip() == "g" and lines[1] == "-" * len(lines[1])
              and sum(1 for x in lines if x.strip() == "g") == 1 and [x.strip() for x in lines[2:-3]]
              == [str(n) for n in range(1, count + 1)] and lines[-3:] == ["(%d rows)" % count, "", ""],
              "FETCH_COUNT 100 over %d rows: %r" % (count, (rc, out[:80], out[-80:], err)))


def fetch_memory_case(srv):
    """FETCH_COUNT 1000 over ten million rows: one table, and the terminal stays small."""
    proc = subprocess.Popen([vs.VQTERM] + connect_args_for(srv) + ["-v", "FETCH_COUNT=1000", "-c",
                            "select g from generate_series(1, 10000000) g"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    head = b""
    tail = b""
    lines = 0
    while True:
        chunk = proc.stdout.read(1 << 16)
        if not chunk:
            break
        if len(head) < 64:
            head += chunk[:64]
        lines += chunk.count(b"\n")
        tail = (tail + chunk)[-64:]
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    check(proc.returncode == 0 and err == b"", "ten million rows: status %d, %r" % (proc.returncode, err))
    check(head.startswith(b"  g   \n------\n    1\n") and tail.endswith(b" 10000000\n(10000000 rows)\n\n")
          and lines == 10000000 + 4, "ten million rows printed as %r ... %r in %d lines" % (head, tail, lines))
    # The sanitizers' quarantine keeps freed memory resident: the bound holds in the plain build only.
    if not sanitizer_build():
        check(usage.ru_maxrss < 50 * 1024, "ten million rows: %d kB resident" % usage.ru_maxrss)


def sanitizer_build():
    try:
        with open(os.path.join(vqmaster_server.BUILD, "CMakeCache.txt")) as f:
            return any(line.startswith("VQ_SANITIZE:BOOL=ON") for line in f)
    except OSError:
        return False


def main():
    work = tempfile.mkdtemp(prefix="vqterm_commands.")
    os.chmod(work, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(work, "main").start()
        if vqmaster_server.failures == 0:
            pset_option_cases(srv)
            prompt_cases(srv)
            copy_cases(srv, work)
            interleaving_case(srv, work)
            edit_cases(srv, work)
            watch_case(srv)
            watch_copy_cases(srv, work)
            kept_by_interrupt_case(srv)
            fetch_batch_cases(srv)
            fetch_memory_case(srv)
            connection_cases(work)
        else:
            check(False, "the server did not start")
    finally:
        if srv is not None:
            srv.stop()
        wire.remove_work_dir(work, vs.failures > 0)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("vqterm commands: all checks passed")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
