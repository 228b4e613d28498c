"""The account configuration utility as a program, over the fake computer
(VQ_PLATFORM_WORLD names a directory holding its state, world.json):

    python3 tests/cli/runasconf.py BUILD_DIR

Configuration mode writes only to a console: run on a terminal (a pty) it
shows its messages, with standard output redirected to a file it writes
nothing, and either way it leaves its work in world.json; a second run
changes nothing there; a failed step exits 1.  Status mode answers one line
of valid JSON on standard output.  A damaged world.json is refused.
"""

import json
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile

failures = 0


def check(cond, msg):
    global failures
    if not cond:
        failures += 1
        print("FAIL: " + msg, file=sys.stderr)


PRODUCT = """<?xml version="1.0" ?>
<runasconf>
    <Product>P</Product>
    <ServiceName>vqsvc</ServiceName>
    <Directories>
        <Directory>
            <label>Data</label>
            <path>[Install]/data</path>
            <accessRights>Full</accessRights>
            <isUserModifiable>Yes</isUserModifiable>
            <dirName>data</dirName>
        </Directory>
    </Directories>
    <Tokens>
        <Token>
            <name>[Install]</name>
            <path>/opt/p</path>
        </Token>
    </Tokens>
    <HelpFileURL>H</HelpFileURL>
</runasconf>
"""

WORLD = {
    "computer_name": "VQHOST",
    "host_name": "vqhost.example.net",
    "users": [{"name": "old", "domain": "VQHOST", "password": "pw", "sid": "S-1-5-21-9-9-9-500"}],
    "files": [{"path": "/opt/p/data", "entries": []}],
    "services": [{"name": "vqsvc", "state": 4, "start_type": 2, "account": "LocalSystem"}],
}


def on_terminal(argv, cwd, env):
    """Runs argv with a pty as its terminal; its output (line ends as written) and exit status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    out = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return out.decode().replace("\r\n", "\n"), os.waitstatus_to_exitcode(status)


def world_state(world_dir):
    with open(os.path.join(world_dir, "world.json")) as f:
        state = json.load(f)
    state.pop("calls", None)
    return state


def main():
    build = os.path.abspath(sys.argv[1])
    program = os.path.join(build, "libexec", "vortaq", "runasconf")
    work = tempfile.mkdtemp(prefix="vq_runasconf.")
    try:
        world_dir = os.path.join(work, "world")
        os.mkdir(world_dir)
        with open(os.path.join(world_dir, "world.json"), "w") as f:
            json.dump(WORLD, f)
        with open(os.path.join(work, "ProductConfiguration.xml"), "w") as f:
            f.write(PRODUCT)
        env = dict(os.environ, VQ_PLATFORM_WORLD=world_dir)
        argv = [program, "--username", ".\\svc", "--password", "pw"]

        out, status = on_terminal(argv, work, env)
        check(status == 0, "configuration run exit status %r" % status)
        check(out == "\nStarting RunAs user configuration\nSuccessfully added user: svc\n"
                     "Password permissions set.\nRunAs configuration completed.\n",
              "configuration run output %r" % out)
        state = world_state(world_dir)
        users = {u["name"]: u for u in state["users"]}
        check("svc" in users and users["svc"]["password_never_expires"], "the account was made: %r" % users)
        service = state["services"][0]
        check(service["account"] == "VQHOST\\svc" and service["state"] == 4,
              "the service runs under the account again: %r" % service)
        entries = state["files"][0]["entries"]
        check(len(entries) == 1 and entries[0]["mask"] == 0x10000000 and entries[0]["flags"] == 3,
              "the directory's entry: %r" % entries)
        check(os.stat(os.path.join(work, "serviceconfiguration.xml")).st_mode & 0o777 == 0o600,
              "the user file is private")

        # Redirected: nothing written, and nothing left to change.
        with open(os.path.join(work, "redirected.txt"), "w") as f:
            status = subprocess.run(argv, cwd=work, env=env, stdout=f, stderr=subprocess.STDOUT).returncode
        check(status == 0, "redirected run exit status %r" % status)
        check(os.path.getsize(os.path.join(work, "redirected.txt")) == 0, "redirected output is empty")
        check(world_state(world_dir) == state, "a second run changed the computer")

        out, status = on_terminal([program, "--username", "old", "--password", "wrong"], work, env)
        check(status == 1, "a failed step exits 1, not %r" % status)
        check(out.endswith("User is NOT authenticated. Incorrect username or password.\n"
                           "RunAs configuration stopped due to an error.\n\a"), "failed run output %r" % out)

        # Status mode: one line of JSON on standard output, redirected or not.
        for args, code, expected in [
            (["acl", "get", "svc", "/opt/p/data"], 0, {"status": "succeeded", "permissions": "Full"}),
            (["service", "get", "account", "vqsvc"], 0, {"status": "succeeded", "account": "VQHOST\\svc"}),
            (["user", "issame", ".\\svc", "VQHOST\\svc"], 0, {"status": "succeeded", "isSame": "true"}),
            (["acl", "grant", "svc", "/opt/p/data"], 1, {"status": "failed", "message": "Invalid parameters"}),
        ]:
            r = subprocess.run([program, "/misc"] + args, env=env, capture_output=True, text=True)
            lines = r.stdout.splitlines()
            check(r.returncode == code and len(lines) == 1 and json.loads(lines[0]) == expected,
                  "%s: %r %r" % (" ".join(args), r.returncode, r.stdout))

        with open(os.path.join(world_dir, "world.json"), "w") as f:
            f.write("{not json")
        r = subprocess.run([program, "/misc", "user", "getsid", "svc"], env=env, capture_output=True, text=True)
        check(r.returncode == 2 and r.stdout == "" and "world.json" in r.stderr,
              "a damaged state file: %r %r" % (r.returncode, r.stderr))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % failures, file=sys.stderr)
        return 1
    print("runasconf: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
