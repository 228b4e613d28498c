"""End-to-end checks of vq_regress, vq_regress_ecvq and vq_isolation_regress.

    python3 tests/cli/vq_regress.py BUILD_DIR

The drivers run with --use-existing against a stand-in vqterm (a script
that echoes its input, so a test passes when its expected file holds the
script) which records when each test starts and ends; a script line
"-- wait-for-starts N" makes it wait (bounded by the tests' time scale)
until N tests have started, and "-- exit N" makes it exit with N.
Exits 1 when any check failed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
BIN = os.path.join(BUILD, "bin")
failures = 0

FAKE_VQTERM = r"""#!/bin/sh
# Stand-in terminal: logs its start, waits when asked, echoes the script.
input=$(cat)
name=$(printf '%s\n' "$input" | sed -n 's/^-- name //p')
echo "start $name $*" >> "$VQ_FAKE_LOG"
n=$(printf '%s\n' "$input" | sed -n 's/^-- wait-for-starts //p')
if [ -n "$n" ]; then
  i=0
  while [ "$(grep -c '^start' "$VQ_FAKE_LOG")" -lt "$n" ] && [ $i -lt "$VQ_FAKE_TRIES" ]; do
    sleep 0.05; i=$((i + 1))
  done
fi
printf '%s\n' "$input"
echo "end $name" >> "$VQ_FAKE_LOG"
code=$(printf '%s\n' "$input" | sed -n 's/^-- exit //p')
exit ${code:-0}
"""


def fail(msg):
    global failures
    failures += 1
    print("FAIL: " + msg, file=sys.stderr)


def check(cond, msg):
    if not cond:
        fail(msg)
    return cond


def write(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path) as f:
        return f.read()


class Suite:
    """An input directory with sql/ and expected/, an output directory and a fake vqterm."""

    def __init__(self, work, name):
        self.top = os.path.join(work, name)
        self.inp = os.path.join(self.top, "in")
        self.out = os.path.join(self.top, "out")
        self.bin = os.path.join(self.top, "bin")
        self.log = os.path.join(self.top, "starts.log")
        os.makedirs(self.out)
        write(os.path.join(self.bin, "vqterm"), FAKE_VQTERM, 0o755)
        write(self.log, "")

    def test(self, name, lines=(), expected=None):
        """A script; its expected output is the script itself unless given."""
        script = "-- name %s\n" % name + "".join(l + "\n" for l in lines)
        write(os.path.join(self.inp, "sql", name + ".sql"), script)
        write(os.path.join(self.inp, "expected", name + ".out"),
              script if expected is None else expected)
        return script

    def schedule(self, text, name="schedule"):
        path = os.path.join(self.inp, name)
        write(path, text)
        return path

    def run(self, args, program="vq_regress", env_extra=None, cwd=None):
        env = dict(os.environ)
        env["VQ_FAKE_LOG"] = self.log
        env["VQ_FAKE_TRIES"] = str(int(wire.scaled(20) / 0.05))
        env.pop("VQ_REGRESS_DIFF_OPTS", None)
        env.update(env_extra or {})
        p = subprocess.run([os.path.join(BIN, program), "--use-existing",
                            "--inputdir=" + self.inp, "--outputdir=" + self.out,
                            "--vqtermdir=" + self.bin] + args,
                           env=env, capture_output=True, text=True, cwd=cwd or self.top,
                           timeout=wire.scaled(120))
        return p.returncode, p.stdout, p.stderr

    def events(self):
        return [l.split()[:2] for l in read(self.log).splitlines()]

    def diffs(self):
        path = os.path.join(self.out, "regression.diffs")
        return read(path) if os.path.exists(path) else ""


def status_lines(out):
    """The status lines of a run: from the queries banner to the summary."""
    body = out.split("running regression test queries", 1)[-1].split("\n", 1)[-1]
    return body.split("\n\n=", 1)[0] + "\n"


def schedule_error_cases(work):
    s = Suite(work, "errors")
    s.test("a")
    too_many = "test: " + " ".join("t%d" % i for i in range(101)) + "\n"
    # (name, schedule text, standard error with {f} for the file)
    cases = [
        ("nothing after the colon", "# comment\n\ntest:   \n",
         'syntax error in schedule file "{f}" line 3: test:\n'),
        ("another word", "tests: a\n", 'syntax error in schedule file "{f}" line 1: tests: a\n'),
        ("too many tests", too_many, 'too many parallel tests in schedule file "{f}", line 1\n'),
    ]
    for name, text, err in cases:
        f = s.schedule(text, "sched_" + name.replace(" ", "_"))
        rc, o, e = s.run(["--schedule=" + f])
        check(rc == 2 and e == err.format(f=f), "%s: %d %r" % (name, rc, e))
    missing = os.path.join(s.inp, "no_schedule")
    rc, o, e = s.run(["--schedule=" + missing])
    check(rc == 2 and e == 'vq_regress: could not open file "%s" for reading: '
          'No such file or directory\n' % missing, "missing schedule: %d %r" % (rc, e))
    check(s.events() == [], "tests ran after a schedule error: %r" % s.events())

    rc, o, e = s.run(["--temp-install=" + os.path.join(s.top, "tmp")])
    check(rc == 2 and e == "--top-builddir must be specified when using --temp-install\n"
          and not os.path.exists(os.path.join(s.top, "tmp")), "temp-install: %d %r" % (rc, e))
    rc, o, e = s.run(["--no-such-option"])
    check(rc == 2 and e.endswith('\nTry "vq_regress -h" for more information.\n'),
          "bad option: %d %r" % (rc, e))


def run_cases(work):
    s = Suite(work, "runs")
    s.test("a")
    # a has started before the group: the group's tests wait for all four.
    s.test("b", ["-- wait-for-starts 4"])
    s.test("c", ["-- wait-for-starts 4"])
    s.test("d", ["-- wait-for-starts 4"])
    s.test("bad", ["select 1;"], expected="-- name bad\nselect 2;\n")
    s.test("quit3", ["-- exit 3"])
    sched = s.schedule("# the schedule\ntest: a\n\ntest: b c d\nignore: bad\ntest: bad\ntest: quit3\n")
    rc, o, e = s.run(["--schedule=" + sched, "bad"])
    lines = status_lines(o)
    check(rc == 1 and re.fullmatch(
        r"test a                        \.\.\. ok\n"
        r"parallel group \(3 tests\):  [bcd] [bcd] [bcd]\n"
        r"     b                        \.\.\. ok\n"
        r"     c                        \.\.\. ok\n"
        r"     d                        \.\.\. ok\n"
        r"test bad                      \.\.\. failed \(ignored\)\n"
        r"test quit3                    \.\.\. ok \(test process exited with exit code 3\)\n"
        r"test bad                      \.\.\. FAILED\n", lines) is not None,
        "schedule run: %d %r %r" % (rc, lines, e))
    summary = " 2 of 7 tests failed, 1 of these failures ignored. "
    check("\n%s\n%s\n%s\n\n" % ("=" * len(summary), summary, "=" * len(summary)) in o,
          "summary: %r" % o[-300:])
    ev = s.events()
    first_end = min(i for i, x in enumerate(ev) if x[0] == "end" and x[1] in "bcd")
    check(sum(1 for x in ev[:first_end] if x[0] == "start" and x[1] in "bcd") == 3,
          "the group did not run at once: %r" % ev)
    check("start a -X -a -q -d regression" in read(s.log), "vqterm arguments: %r" % read(s.log))
    d = s.diffs()
    check("-select 2;" in d.replace("! select 2;", "-select 2;") and "select 1;" in d
          and d.endswith("\n" + "=" * 70 + "\n\n"), "regression.diffs: %r" % d)
    check(read(os.path.join(s.out, "regression.out")) == lines,
          "regression.out: %r" % read(os.path.join(s.out, "regression.out")))
    check(not os.path.exists(os.path.join(s.out, "results", "a.out.diff")), "a working diff is left")

    # A later --dbname replaces the list; the first database is the test's.
    write(s.log, "")
    rc, o, e = s.run(["--dbname=x, y", "--dbname=p, q,r", "a"])
    check(rc == 0 and "start a -X -a -q -d p\n" in read(s.log), "--dbname: %r" % read(s.log))

    # Under a limit of 2, c starts only after a and b have ended.
    s2 = Suite(work, "limit")
    s2.test("a", ["-- wait-for-starts 2"])
    s2.test("b", ["-- wait-for-starts 2"])
    s2.test("c")
    rc, o, e = s2.run(["--schedule=" + s2.schedule("test: a b c\n"), "--max-connections=2"])
    ev = s2.events()
    check(rc == 0 and re.search(r"parallel group \(3 tests, in groups of 2\):  [ab] [ab] c\n", o)
          and ev.index(["start", "c"]) > max(ev.index(["end", "a"]), ev.index(["end", "b"]))
          and ev.index(["end", "a"]) > ev.index(["start", "b"]),
          "limited group: %d %r %r" % (rc, ev, o))
    check(" All 3 tests passed. " in o and not os.path.exists(os.path.join(s2.out, "regression.diffs"))
          and not os.path.exists(os.path.join(s2.out, "regression.out")),
          "a passing run keeps its output files: %r" % o)


def comparison_cases(work):
    s = Suite(work, "compare")
    script = s.test("alt", ["select 1;"], expected="-- name alt\nselect 9;\n")
    expdir = os.path.join(s.inp, "expected")
    write(os.path.join(expdir, "alt_2.out"), script)
    near = s.test("near", ["one", "two", "three", "four"],
                  expected="-- name near\nx\ny\nz\nw\n")
    write(os.path.join(expdir, "near_0.out"), "-- name near\none\ntwo\nthree\nFOUR\n")
    write(os.path.join(expdir, "near_1.out"), "-- name near\n")
    s.test("mapped", ["select 3;"], expected="-- name mapped\nwrong\n")
    write(os.path.join(expdir, "mapped-linux.out"), "-- name mapped\nselect 3;\n")
    write(os.path.join(s.inp, "resultmap"),
          "mapped:out:x86_64-.*-linux=mapped-linux.out\nmapped:out:i686-pc-win32=nothing.out\n")
    rc, o, e = s.run(["alt", "near", "mapped"])
    lines = status_lines(o)
    check(rc == 1 and re.fullmatch(r"test alt +\.\.\. ok\ntest near +\.\.\. FAILED\n"
                                   r"test mapped +\.\.\. ok\n", lines),
          "alternatives: %d %r %r" % (rc, lines, e))
    d = s.diffs()
    check("expected/near_0.out" in d and "expected/near.out" not in d and "near_1.out" not in d and "FOUR" in d,
          "regression.diffs is not against the closest candidate: %r" % d)
    check(not [n for n in os.listdir(os.path.join(s.out, "results")) if n.endswith(".diff")],
          "working diffs left: %r" % os.listdir(os.path.join(s.out, "results")))

    write(os.path.join(s.inp, "resultmap"), "mapped:out:x86_64.*=mapped-linux.out\n\n")
    rc, o, e = s.run(["mapped"])
    check(rc == 2 and e == "incorrectly formatted resultmap entry: \n", "empty map line: %d %r" % (rc, e))
    os.unlink(os.path.join(s.inp, "resultmap"))

    fake_bin = os.path.join(s.top, "fakediff")
    write(os.path.join(fake_bin, "diff"), "#!/bin/sh\nexit 1\n", 0o755)
    rc, o, e = s.run(["near"], env_extra={"PATH": fake_bin + ":" + os.environ["PATH"]})
    check(rc == 2 and e.startswith("diff command not found: diff -w "), "no diff: %d %r" % (rc, e))

    # Templates: a directory named like a placeholder is put in once.
    odd = os.path.join(s.top, "@libdir@")
    os.mkdir(odd)
    os.mkdir(os.path.join(s.out, "sql"))
    os.mkdir(os.path.join(s.out, "expected"))
    write(os.path.join(s.inp, "input", "tpl.source"), "-- name tpl\nload '@libdir@/x@DLSUFFIX@' from '@abs_srcdir@';\n")
    write(os.path.join(s.inp, "output", "tpl.source"), "-- name tpl\nload '@libdir@/x@DLSUFFIX@' from '@abs_srcdir@';\n")
    rc, o, e = s.run(["--dlpath=" + odd, "tpl"])
    converted = read(os.path.join(s.out, "sql", "tpl.sql")) if os.path.exists(
        os.path.join(s.out, "sql", "tpl.sql")) else None
    check(rc == 0 and converted == "-- name tpl\nload '%s/x.so' from '%s';\n" % (odd, s.inp),
          "templates: %d %r %r" % (rc, converted, e))
    shutil.rmtree(os.path.join(s.inp, "input"))
    os.unlink(os.path.join(s.inp, "output", "tpl.source"))
    rc, o, e = s.run(["alt"])
    check(rc == 2 and e == 'vq_regress: no *.source files found in "%s/output"\n' % s.inp,
          "no templates: %d %r" % (rc, e))


def variant_cases(work):
    s = Suite(work, "ecvq")
    prog_dir = os.path.join(s.inp, "sub")
    write(os.path.join(prog_dir, "prog"), "#!/bin/sh\necho out line\necho err line >&2\n", 0o755)
    write(os.path.join(s.top, "sub", "prog.c"),
          '#line 1 "/build/tree/sub/prog.pgc"\nint x;\n#line 7 "prog.pgc"\n')
    exp = os.path.join(s.out, "expected")
    write(os.path.join(exp, "sub-prog.stdout"), "out line\n")
    write(os.path.join(exp, "sub-prog.stderr"), "other line\n")
    write(os.path.join(exp, "sub-prog.c"), '#line 1 "prog.pgc"\nint x;\n#line 7 "prog.pgc"\n')
    rc, o, e = s.run(["sub/prog"], program="vq_regress_ecvq")
    check(rc == 1 and re.search(r"test sub/prog +\.\.\. stderr FAILED\n", o)
          and read(os.path.join(s.out, "results", "sub-prog.c")) == read(os.path.join(exp, "sub-prog.c")),
          "embedded-SQL test: %d %r %r" % (rc, o, e))

    s = Suite(work, "isolation")
    write(os.path.join(s.top, "vq_isolation_tester"), "#!/bin/sh\necho \"$1\"\ncat\n", 0o755)
    write(os.path.join(s.inp, "specs", "one.spec"), "session s1\n")
    write(os.path.join(s.inp, "expected", "one.out"), "dbname=isolationtest\nsession s1\n")
    rc, o, e = s.run(["one"], program="vq_isolation_regress")
    check(rc == 0 and re.search(r"test one +\.\.\. ok\n", o), "isolation test: %d %r %r" % (rc, o, e))

    auth = os.path.join(s.top, "authdir")
    os.mkdir(auth)
    rc, o, e = s.run(["--config-auth=" + auth, "--create-role=r1, r2"])
    hba = read(os.path.join(auth, "vq_hba.conf")) if rc == 0 else ""
    ident = read(os.path.join(auth, "vq_ident.conf")) if rc == 0 else ""
    check(rc == 0 and "host all all 127.0.0.1/32  trust\n" in hba and "::1/128  trust\n" in hba
          and ident.count("\nregress ") == 3 and '"r1"' in ident and '"r2"' in ident,
          "config-auth: %d %r %r %r" % (rc, hba, ident, e))


# A cmake on PATH whose "--install TOP --prefix DIR" writes stand-ins for
# the installed programs into DIR/bin.  The server stand-in marks its data
# directory "running" until it gets SIGTERM; the terminal's probe answers
# while it runs and its port is not listed in VQ_STUB_BUSY; vq_ctl stops it.
STUB_CMAKE = r"""#!/bin/sh
prefix=$4
mkdir -p "$prefix/bin"
cat > "$prefix/bin/vq_mkcluster" <<'END'
#!/bin/sh
mkdir -p "$2" && touch "$2/vortaq.conf" && echo "$@" > "$VQ_STUB_LOG.mkcluster"
END
cat > "$prefix/bin/vortaq" <<'END'
#!/bin/sh
echo "$@" > "$VQ_STUB_LOG.server"
echo $$ > "$2/server.pid"
touch "$2/running"
trap 'rm -f "$2/running"; exit 0' TERM
i=0
while [ $i -lt "$VQ_STUB_TRIES" ]; do sleep 0.05; i=$((i + 1)); done
END
cat > "$prefix/bin/vq_ctl" <<'END'
#!/bin/sh
echo "$@" >> "$VQ_STUB_LOG.ctl"
pid=$(cat "$3/server.pid")
[ "$pid" -gt 0 ] && kill -TERM "$pid"
i=0
while [ -e "$3/running" ] && [ $i -lt "$VQ_STUB_TRIES" ]; do sleep 0.05; i=$((i + 1)); done
[ ! -e "$3/running" ]
END
cat > "$prefix/bin/vqterm" <<'END'
#!/bin/sh
if [ "$2" = "-c" ]; then echo "$4: $3" >> "$VQ_STUB_LOG.sql"; exit 0; fi
if [ "$2" = "vortaq" ]; then
  case " $VQ_STUB_BUSY " in *" $VQPORT "*) exit 0;; esac
  [ -e "$VQ_STUB_DATA/running" ]; exit $?
fi
cat
END
chmod +x "$prefix/bin/"*
"""


def temp_install_cases(work):
    s = Suite(work, "tempinstall")
    s.test("a")
    stub_path = os.path.join(s.top, "path")
    write(os.path.join(stub_path, "cmake"), STUB_CMAKE, 0o755)
    tmp = os.path.join(s.top, "tmp")
    stub_log = os.path.join(s.top, "stub")
    env = {"PATH": stub_path + ":" + os.environ["PATH"], "VQ_STUB_LOG": stub_log,
           "VQ_STUB_DATA": tmp + "/data", "VQ_STUB_BUSY": "57544",
           "VQ_STUB_TRIES": str(int(wire.scaled(60) / 0.05))}
    p = subprocess.run([os.path.join(BIN, "vq_regress"), "--temp-install=" + tmp,
                        "--top-builddir=" + s.top, "--inputdir=" + s.inp, "--outputdir=" + s.out,
                        "a"], env=dict(os.environ, VQ_FAKE_LOG=s.log, **env),
                       capture_output=True, text=True, cwd=s.top, timeout=wire.scaled(120))
    o, e = p.stdout, p.stderr
    server_args = read(stub_log + ".server") if os.path.exists(stub_log + ".server") else ""
    check(p.returncode == 0 and "port 57544 apparently in use, trying 57545\n" in e
          and re.search(r"running on port 57545 with PID \d+\n", o)
          and re.search(r"test a +\.\.\. ok\n", o)
          and server_args == "-D %s/data -F -c listen_addresses=localhost -k \n" % tmp,
          "temp install run: %d %r %r %r" % (p.returncode, o, e, server_args))
    check(os.path.exists(stub_log + ".ctl") and read(stub_log + ".ctl")
          == "stop -D %s/data -s -m fast\n" % tmp, "the server was not stopped with vq_ctl")
    sql = read(stub_log + ".sql") if os.path.exists(stub_log + ".sql") else ""
    check('vortaq: CREATE DATABASE "regression" TEMPLATE=template0\n' in sql
          and "regression: ALTER DATABASE \"regression\" SET lc_messages TO 'C';" in sql,
          "setup statements: %r" % sql)
    check(not os.path.exists(tmp), "the temporary installation is left after a passing run")


with tempfile.TemporaryDirectory() as work:
    schedule_error_cases(work)
    run_cases(work)
    comparison_cases(work)
    variant_cases(work)
    temp_install_cases(work)
if failures:
    sys.exit(1)
print("vq_regress: all checks passed")
