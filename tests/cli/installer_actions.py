"""The installer action libraries (setupcore, setupsrv32) as the installer
runs them: msiaction loads a library, runs one action over a session whose
properties the case gives, and prints what the action did (properties set,
log lines, Error-table messages, its result).  The fake computer of the
case's world.json holds services, accounts, registry values and dialogs on
a virtual clock; programs the actions start are scripts that record their
arguments; the process sweep runs for real against sleeping processes.

    python3 tests/cli/installer_actions.py BUILD_DIR [--update]

Outputs are compared with the golden files of expected/installer_actions
(the case's scratch directory written as <dir>); --update rewrites them.
"""

import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected", "installer_actions")
UPDATE = "--update" in sys.argv
BUILD = os.path.abspath(sys.argv[1])
MSIACTION = os.path.join(BUILD, "libexec", "vortaq", "msiaction")
CORE = os.path.join(BUILD, "lib", "vortaq", "setup", "libsetupcore.so")
SRV32 = os.path.join(BUILD, "lib", "vortaq", "setup", "libsetupsrv32.so")
RUNASCONF = os.path.join(BUILD, "libexec", "vortaq", "runasconf")
failures = 0


def check(cond, msg):
    global failures
    if not cond:
        failures += 1
        print("FAIL: " + msg, file=sys.stderr)
    return cond


# A program standing in for the service wrapper, the node agent's Java and
# the account utility: it appends its arguments (one a line, then a line
# "--") to <its path>.args, and its standard input to <its path>.stdin.
RECORDER = """#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a"; done >> "$0.args"
echo -- >> "$0.args"
cat >> "$0.stdin"
exit 3
"""


def recorder(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(RECORDER)
    os.chmod(path, 0o755)
    return path


def recorded(path):
    """The argument vectors a recorder was started with."""
    try:
        with open(path + ".args") as f:
            runs = f.read().split("--\n")
    except OSError:
        return []
    return [r.splitlines() for r in runs[:-1]]


class Case:
    def __init__(self, work, name):
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir)
        self.world_dir = os.path.join(self.dir, "world")
        os.mkdir(self.world_dir)

    def world(self, state):
        with open(os.path.join(self.world_dir, "world.json"), "w") as f:
            json.dump(state, f)

    def state(self):
        with open(os.path.join(self.world_dir, "world.json")) as f:
            return json.load(f)

    def run(self, library, action, props=(), env=None, world=True, cwd=None):
        argv = [MSIACTION, library, action]
        for k, v in props:
            argv += ["--prop", "%s=%s" % (k, v)]
        if world:
            argv += ["--world", self.world_dir]
        e = dict(os.environ)
        e.pop("TRQSERVER", None)
        e.update(env or {})
        p = subprocess.run(argv, capture_output=True, text=True, env=e, cwd=cwd or self.dir, timeout=300)
        return p.returncode, p.stdout.replace(self.dir, "<dir>"), p.stderr


def golden(name, text):
    path = os.path.join(EXPECTED, name + ".out")
    if UPDATE:
        os.makedirs(EXPECTED, exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return True
    try:
        with open(path) as f:
            want = f.read()
    except OSError:
        want = None
    return check(text == want, "%s: output differs from %s:\n%s" % (name, path, text))


def service(name, state, **extra):
    s = {"name": name, "state": state}
    s.update(extra)
    return s


def service_cases(work):
    """Start and stop with wait hints, in both libraries' log forms."""
    # (golden name, library, action, services, service name)
    cases = [
        ("core_start_running", CORE, "StartTirmanoService", [service("svc", 4)], "svc"),
        ("srv32_start_running", SRV32, "DoStartSvc", [service("svc", 4)], "svc"),
        ("srv32_start_no_progress", SRV32, "DoStartSvc",
         [service("svc", 1, start_delay_ms=60000, wait_hint_ms=3000, progress=False)], "svc"),
        ("srv32_start_progress_hint_0", SRV32, "DoStartSvc",
         [service("svc", 1, start_delay_ms=2500, wait_hint_ms=0)], "svc"),
        ("srv32_start_fails_to_run", SRV32, "DoStartSvc",
         [service("svc", 1, start_result=1, exit_code=1067)], "svc"),
        ("srv32_start_after_pending_stop", SRV32, "DoStartSvc",
         [service("svc", 3, stopped_at_ms=4000, wait_hint_ms=5000)], "svc"),
        ("srv32_start_stop_never_ends", SRV32, "DoStartSvc",
         [service("svc", 3, stopped_at_ms=10 ** 9, wait_hint_ms=1500, progress=False)], "svc"),
        ("srv32_start_missing", SRV32, "DoStartSvc", [], "nosuch"),
        ("core_stop_stopped", CORE, "StopTirmanoService", [service("svc", 1)], "svc"),
        ("core_stop_with_dependent", CORE, "StopTirmanoService",
         [service("svc", 4, stop_delay_ms=3000, wait_hint_ms=1000, dependents=["dep", "off"]),
          service("dep", 4, stop_delay_ms=500, wait_hint_ms=200), service("off", 1)], "svc"),
        ("core_stop_times_out", CORE, "StopTirmanoService",
         [service("svc", 4, stop_delay_ms=10 ** 6, wait_hint_ms=4000)], "svc"),
        ("srv32_stop_sweep_without_server_dir", SRV32, "DoStopSvc", [service("svc", 4, stop_delay_ms=1000)],
         "svc"),
    ]
    for name, library, action, services, target in cases:
        c = Case(work, name)
        c.world({"services": services})
        rc, out, err = c.run(library, action, [("CustomActionData", target)])
        check(rc == 0 and err == "", "%s: msiaction %d %r" % (name, rc, err))
        golden(name, out)
        state = c.state()
        calls = state["calls"]
        if name in ("core_stop_stopped", "srv32_start_running"):
            check(not any(x.startswith(("stop ", "start ")) for x in calls), "%s sent a control: %r" % (name, calls))
        if name == "srv32_start_progress_hint_0":
            # each poll of a start with a wait hint of 0 waits 1000 ms (plus a millisecond a query)
            check(2999 <= state["clock_ms"] <= 3010, "hint 0: the clock at %r" % state["clock_ms"])
        if name == "srv32_stop_sweep_without_server_dir":
            # the settle pause and three sweeps of 2000 ms follow the stop
            check(state["clock_ms"] >= 36000, "the sweep's pauses: %r" % state["clock_ms"])
        if name == "core_stop_with_dependent":
            check([s["state"] for s in state["services"]] == [1, 1, 1], "both stopped: %r" % state["services"])
            check(calls.index("stop dep") < calls.index("stop svc"), "the dependent first: %r" % calls)


def sweep_case(work):
    """DoStopSvc ends the product's leftover processes for real: only those
    under the server directory whose image is named exactly so."""
    c = Case(work, "sweep")
    server = os.path.join(c.dir, "server")
    os.makedirs(os.path.join(server, "bin"))
    os.makedirs(os.path.join(c.dir, "elsewhere"))
    sleep = shutil.which("sleep")
    images = {"rmid": os.path.join(server, "bin", "rmid"),
              "javaw": os.path.join(server, "bin", "javaw"),
              "javaw2": os.path.join(server, "bin", "javaw2"),
              "outside": os.path.join(c.dir, "elsewhere", "javaw")}
    procs = {}
    for key, image in images.items():
        shutil.copy(sleep, image)
        procs[key] = subprocess.Popen([image, "300"])
    try:
        c.world({"services": [service("svc", 4, stop_delay_ms=1000)]})
        # the directory given with a trailing separator and through a symbolic link still selects them
        link = os.path.join(c.dir, "link")
        os.symlink(server, link)
        rc, out, err = c.run(SRV32, "DoStopSvc", [("CustomActionData", "svc")], env={"TRQSERVER": link + "/"})
        check(rc == 0 and out.endswith("Result: 0\n"), "sweep: %d %r" % (rc, err))
        time.sleep(0.2)
        alive = {k: p.poll() is None for k, p in procs.items()}
        check(alive == {"rmid": False, "javaw": False, "javaw2": True, "outside": True},
              "the sweep ended %r" % {k: not v for k, v in alive.items()})
        for key in ("rmid", "javaw"):
            check("Terminating process - %d)\n" % procs[key].pid in out, "%s not terminated in the log" % key)
        check("Process <dir>/server/bin/javaw2 does not match)" in out, "javaw2 line: %r" % out[-2000:])
        check("Process %d is not Tirmano Server process)" % procs["outside"].pid in out, "the outside process")

        # A server directory of "/" is no installation: nothing is ended.
        for key in ("rmid", "javaw"):
            procs[key] = subprocess.Popen([images[key], "300"])
        c.world({"services": [service("svc", 4, stop_delay_ms=1000)]})
        rc, out, err = c.run(SRV32, "DoStopSvc", [("CustomActionData", "svc")], env={"TRQSERVER": "/"})
        time.sleep(0.2)
        check(rc == 0 and all(p.poll() is None for p in procs.values()),
              "a server directory of / ended %r" % [k for k, p in procs.items() if p.poll() is not None])
        check("Terminating process" not in out, "the root directory terminated something")
    finally:
        for p in procs.values():
            if p.poll() is None:
                p.kill()
            p.wait()


def lifecycle_cases(work):
    """Registering the service through its wrapper, the image path key, the pause."""
    c = Case(work, "create")
    install = c.dir + "/install/"
    os.makedirs(install + "framework/etc")
    wrapper = recorder(c.dir + "/wrapper/wrap")
    with open(install + "framework/etc/classpath.properties", "w") as f:
        # continued lines, pairs of blanks, and first entries that share letters with the search string
        f.write("classpath=c:a/lib/s.jar;\\\n    ss.jar;\\\n  last  one.jar\n")
    data = "|".join(["svc", "The service", wrapper, install, "classpath="])
    c.world({})
    rc, out, err = c.run(CORE, "CreateTirmanoService", [("CustomActionData", data)])
    check(rc == 0, "create: %d %r" % (rc, err))
    golden("core_create_service", out)
    runs = recorded(wrapper)
    check(len(runs) == 1 and runs[0][:2] == ["-install", "svc"] and
          runs[0][-2:] == ["-description", "The service"] and
          "-Djava.class.path=c:a/lib/s.jar;ss.jar;  last  one.jar" in runs[0],
          "the wrapper's arguments: %r" % runs)

    c = Case(work, "create_missing")
    c.world({})
    rc, out, err = c.run(CORE, "CreateTirmanoService",
                         [("CustomActionData", "svc|d|" + c.dir + "/nowrapper|/opt/x|cp=")])
    golden("core_create_no_wrapper", out)

    c = Case(work, "remove")
    wrapper = recorder(c.dir + "/wrap")
    c.world({})
    rc, out, err = c.run(CORE, "RemoveTirmanoService", [("CustomActionData", wrapper + "|svc one")])
    golden("core_remove_service", out)
    check(recorded(wrapper) == [["-uninstall", "svc one"]], "remove: %r" % recorded(wrapper))

    c = Case(work, "imagepath")
    key = "SYSTEM\\CurrentControlSet\\Services\\svc"
    c.world({"registry": [{"root": 2, "key": key, "values": []}]})
    rc, out, err = c.run(CORE, "FixImagePathKey", [("CustomActionData", "/opt/x/bin/wrap -s|svc")])
    rc2, out2, err2 = c.run(CORE, "FixImagePathKey", [("CustomActionData", "/opt/x/bin/wrap|nosuch")])
    golden("core_fix_image_path", out + out2)
    value = c.state()["registry"][0]["values"][0]
    check(value == {"name": "ImagePath", "type": 2, "data": "\"/opt/x/bin/wrap -s\"", "terminated": True},
          "the image path value: %r" % value)

    c = Case(work, "pause")
    c.world({})
    rc, out, err = c.run(CORE, "PauseInstall")
    check(rc == 0 and out == "Result: 0\n" and "message_box PauseInstall | In PauseInstall" in c.state()["calls"],
          "pause: %r %r" % (out, c.state()["calls"]))


def node_agent_cases(work):
    """The node agent at uninstall, upgrade and patch time."""
    def install_of(c):
        install = c.dir + "/my product/"
        os.makedirs(install + "framework/etc")
        with open(install + "framework/etc/classpath.properties", "w") as f:
            f.write("cp=a.jar;b.jar\n")
        java = recorder(install + "framework/runtime/jre/bin/java")
        return install, java

    c = Case(work, "uninstall")
    install, java = install_of(c)
    c.world({"services": [service("svc", 1)]})
    rc, out, err = c.run(CORE, "NodeAgentOnUninstall", [("CustomActionData", "svc|x|y|%s|cp=" % install)])
    golden("core_node_agent_uninstall", out)
    runs = recorded(java)
    check([r[-1] for r in runs] == ["beforeUninstall", "uninstall"], "the node agent's commands: %r" % runs)
    code_base = [a for a in runs[0] if a.startswith("-Djava.rmi.server.codebase=")] if runs else []
    check(code_base == ["-Djava.rmi.server.codebase=file:/" + install[1:].replace(" ", "%20").rstrip("/") +
                        "/framework/lib/system/tirmano-common.jar"], "the code base: %r" % code_base)
    check("-Dproducthome.dir=" + install.rstrip("/") in (runs[0] if runs else []), "producthome keeps its blank")
    state = c.state()
    check(state["services"][0]["state"] == 1 and "start svc" in state["calls"] and "stop svc" in state["calls"],
          "started in between, stopped at the end: %r" % state["calls"])

    c = Case(work, "upgrade_stopped")
    install, java = install_of(c)
    c.world({"services": [service("svc", 1)]})
    rc, out, err = c.run(CORE, "NodeAgentOnUpgrade", [("CustomActionData", "svc|||%s|cp=" % install)])
    check(out == "Result: 0\n" and recorded(java) == [], "upgrade, service stopped: %r" % out)

    c = Case(work, "upgrade_times_out")
    install, java = install_of(c)
    c.world({"services": [service("svc", 4)]})
    rc, out, err = c.run(CORE, "NodeAgentOnUpgrade", [("CustomActionData", "svc|||%s|cp=" % install)])
    golden("core_node_agent_upgrade_timeout", out)
    check(c.state()["clock_ms"] >= 600000 and [r[-1] for r in recorded(java)] == ["upgrade"],
          "upgrade timed out on the virtual clock: %r" % c.state()["clock_ms"])

    c = Case(work, "upgrade_done")
    install, java = install_of(c)
    with open(install + "/framework/etc/nodeagent_upgrade_complete.txt", "w") as f:
        f.write("")
    c.world({"services": [service("svc", 4)]})
    rc, out, err = c.run(CORE, "NodeAgentOnUpgrade", [("CustomActionData", "svc|||%s|cp=" % install)])
    check("Log: Detected completion of upgrade.\n" in out and c.state()["clock_ms"] < 1000,
          "completion found at once: %r" % out)

    c = Case(work, "patch")
    install, java = install_of(c)
    c.world({})
    rc, out, err = c.run(CORE, "PatchCleanup", [("CustomActionData", "com.x.Clean|%s|cp=" % install)])
    golden("core_patch_cleanup", out)
    check(recorded(java) == [["-XX:MinHeapFreeRatio=40", "-XX:MaxHeapFreeRatio=70", "-XX:MetaspaceSize=120m",
                              "-XX:MaxMetaspaceSize=700m", "-Xmx1024m", "-Xms128m", "-classpath", "a.jar;b.jar",
                              "com.x.Clean", "clean"]], "patch cleanup: %r" % recorded(java))
    c = Case(work, "patch_missing")
    c.world({})
    rc, out, err = c.run(CORE, "PatchCleanup", [("CustomActionData", "com.x.Clean|%s/none/|cp=" % c.dir)])
    check(out == "Log: Unable to find <dir>/none/framework/etc/classpath.properties\nResult: 0\n",
          "patch cleanup without properties: %r" % out)


PRODUCT = """<?xml version="1.0" ?>
<runasconf>
    <Product>P</Product>
    <ServiceName>vqsvc</ServiceName>
    <Directories/>
    <Tokens/>
    <HelpFileURL>H</HelpFileURL>
</runasconf>
"""


def account_cases(work):
    """The account handed to the product: the real account utility over the
    fake computer, without the password on a command line or in the log."""
    c = Case(work, "config_utility")
    install = c.dir + "/install/"
    os.makedirs(install + "framework/etc")
    with open(install + "framework/etc/ProductConfiguration.xml", "w") as f:
        f.write(PRODUCT)
    tool_dir = install + "tools/ConfigUtility"
    os.makedirs(tool_dir)
    # the shipped utility: records its arguments, then runs the real one with them and its input
    tool = tool_dir + "/runasconfcl"
    with open(tool, "w") as f:
        f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done >> "$0.args"\necho -- >> "$0.args"\n'
                'exec "%s" "$@"\n' % RUNASCONF)
    os.chmod(tool, 0o755)
    secret = "S3cret!pw"
    c.world({"services": [service("vqsvc", 4)]})
    rc, out, err = c.run(CORE, "RunConfigUtility", [("CustomActionData", "svcuser|%s|%s|vqsvc" % (secret, install))],
                         cwd=c.dir)
    check(rc == 0, "config utility: %d %r" % (rc, err))
    golden("core_run_config_utility", out)
    check(secret not in out, "the password is in the log")
    argv = recorded(tool)
    check(argv and secret not in sum(argv, []) and argv[0][:4] == ["/username", "svcuser", "/password", "-"],
          "the utility's arguments: %r" % argv)
    users = {u["name"]: u for u in c.state()["users"]}
    check("svcuser" in users and users["svcuser"]["password"] == secret, "the account was made: %r" % users)
    user_file = install + "framework/etc/serviceconfiguration.xml"
    check(os.path.exists(user_file) and stat.S_IMODE(os.stat(user_file).st_mode) == 0o600,
          "the user configuration file and its mode")
    check(c.state()["services"][0]["account"].endswith("\\svcuser"), "the service's account")

    c = Case(work, "config_utility_empty_password")
    c.world({"services": [service("vqsvc", 1)]})
    rc, out, err = c.run(CORE, "RunConfigUtility", [("CustomActionData", "svcuser||/opt/none/|vqsvc")])
    golden("core_run_config_utility_empty_password", out)

    c = Case(work, "write_xml")
    path = c.dir + "/user.xml"
    c.world({})
    rc, out, err = c.run(CORE, "WriteXMLFile", [("CustomActionData", "NULL")])
    rc2, out2, err2 = c.run(CORE, "WriteXMLFile", [("CustomActionData", "null")])
    rc3, out3, err3 = c.run(CORE, "WriteXMLFile", [("CustomActionData", "acct|pw one|%s|/opt/x/" % path)])
    golden("core_write_xml_file", out + out2 + out3)
    with open(path) as f:
        text = f.read()
    check("acct" in text and "pw one" not in text and stat.S_IMODE(os.stat(path).st_mode) == 0o600,
          "the user file holds the account and the protected password: %r" % text)


def srv32_account_cases(work):
    """Account validation, administrators, the logon right, upgrades."""
    world = {"computer_name": "VQHOST",
             "users": [{"name": "a" * 20, "password": "pw"},
                       {"name": "boss", "password": "pw", "administrator": True, "sid": "S-1-5-21-9-9-9-1002"},
                       {"name": "svc", "domain": "CORP", "password": "pw", "sid": "S-1-5-21-1-2-3-1001"}],
             "password_min_length": 8}
    props = [("CRED_ERR_1", "empty"), ("CRED_ERR_3", "too long"), ("CRED_ERR_4", "computer"),
             ("CRED_ERR_7", "bad password")]
    # (golden name, user, password, upgrading)
    cases = [
        ("valid_20_characters", "a" * 20, "pw", ""),
        ("name_of_21_characters", "a" * 21, "pw", ""),
        ("empty_password", "boss", "", ""),
        ("computer_name", "vqhost", "pw", ""),
        ("wrong_password", "boss", "nope", ""),
        ("domain_account_missing", "OTHER\\nobody", "pw", ""),
        ("domain_account_valid", "CORP\\svc", "pw", ""),
        ("new_local_short_password", "fresh", "short", ""),
        ("new_local_good_password", "fresh", "long enough", ""),
        ("bad_while_upgrading", "boss", "nope", "1"),
    ]
    out_all = ""
    for name, user, password, upgrade in cases:
        c = Case(work, "valid_" + name)
        c.world(world)
        rc, out, err = c.run(SRV32, "IsValidUser", props + [("USER_NAME", user), ("PASSWORD", password),
                                                              ("UPGRADE_THIS", upgrade)])
        check(password == "" or password not in out or password == "pw", "%s: the password in the output" % name)
        out_all += "## %s\n%s" % (name, out)
        check(not any(u["name"] == "fresh" for u in c.state()["users"]), "%s left an account behind" % name)
    golden("srv32_is_valid_user", out_all)

    out_all = ""
    for user in ("boss", "VQHOST\\boss", "a" * 20, "boss@corp"):
        c = Case(work, "admin_" + user.replace("\\", "_").replace("@", "_"))
        c.world(world)
        rc, out, err = c.run(SRV32, "MsiIsAdminUser", [("USER_NAME", user), ("PASSWORD", "pw"),
                                                        ("ComputerName", "VQHOST")])
        out_all += "## %s\n%s" % (user, out)
    golden("srv32_is_admin_user", out_all)

    out_all = ""
    for data in ("svc|CORP", "boss|VQHOST", "svc@corp|X", "nobar"):
        c = Case(work, "logon_right_" + data.replace("|", "_").replace("@", "_"))
        c.world(dict(world, accounts=[{"name": "CORP\\svc", "sid": "S-1-5-21-1-2-3-1001"}]))
        rc, out, err = c.run(SRV32, "SetLogonAsServicePrivelege", [("CustomActionData", data)])
        out_all += "## %s\n%s%s\n" % (data, out, json.dumps(c.state()["rights"]))
    golden("srv32_logon_right", out_all)

    out_all = ""
    for previous, new, account in (("CORP\\svc", "svc", ""), ("corp/SVC", "other\\Svc", ""),
                                   ("svc@corp", "svc", ""), ("x", "y", "UseConfigFile")):
        c = Case(work, "compare")
        rc, out, err = c.run(SRV32, "CompareUserNames", [("PREVIOUS_USERNAME", previous), ("NEW_USERNAME", new),
                                                          ("ACCOUNT", account)], world=False)
        out_all += "## %s %s %s\n%s" % (previous, new, account, out)
        shutil.rmtree(c.dir)
    golden("srv32_compare_user_names", out_all)


def srv32_path_cases(work):
    """The configuration file's path, network directories, the dialogs."""
    c = Case(work, "paths")
    os.makedirs(c.dir + "/cfg")
    with open(c.dir + "/cfg/Server.XML", "w") as f:
        f.write("<x/>")
    out_all = ""
    for path, account in ((c.dir + "/cfg/Server.XML", ""), (c.dir + "/cfg/a.txt", ""),
                          (c.dir + "/cfg/a.txt", "UseConfigFile"), (c.dir + "/none/a.xml", ""),
                          (c.dir + "/cfg/new.xml", "UseConfigFile"), ("plain.xml", "")):
        rc, out, err = c.run(SRV32, "IsValidConfigFile", [("CONFIGPATH", path), ("ACCOUNT", account)], world=False)
        out_all += "## %s %s\n%s" % (path.replace(c.dir, "<dir>"), account, out)
    for data, content in ((c.dir, "//server/share"), ("//server/data", "/x")):
        rc, out, err = c.run(SRV32, "CheckGatehallPaths", [("DATADIR", data), ("CONTENTDIR", content)], world=False)
        out_all += "## paths %s %s\n%s" % (data.replace(c.dir, "<dir>"), content, out)
    rc, out, err = c.run(SRV32, "CheckGatehallContentPath", [("CONTENTDIR", "//server/c")], world=False)
    out_all += "## content //server/c\n" + out
    golden("srv32_paths", out_all)
    # Local directories are network paths only where this machine mounts them from the network.
    remote = {"6969", "517b", "fe534d42", "ff534d42", "1021997", "65735546"}
    for path in (c.dir, c.dir + "/not/made/yet"):
        kind = subprocess.run(["stat", "-f", "-c", "%t", c.dir], capture_output=True, text=True).stdout.strip()
        rc, out, err = c.run(SRV32, "CheckGatehallContentPath", [("CONTENTDIR", path)], world=False)
        check(("NETWORK_PATH=TRUE" in out) == (kind in remote), "%s (file system %s): %r" % (path, kind, out))

    windows = [{"title": "Setup of Vortaq", "children": [{"class": "RichEdit20W"}, {"class": "Static"},
                                                         {"class": "RichEdit20W"}, {"class": "RichEdit20W"},
                                                         {"class": "RichEdit20W"}, {"class": "RichEdit20W"}]}]
    props = [("DIALOG_TITLE", "Setup of [ProductName]"), ("ProductName", "Vortaq"), ("BROWSE_TEXT", "Open"),
             ("SAVE_TEXT", "Save"), ("AppDataFolder", "/srv"), ("CONFIGPATH", "/before.xml")]
    out_all = ""
    for action, answer in (("BrowseForFile", "/srv/chosen.xml"), ("SaveFile", "/srv/saved.xml"),
                           ("BrowseForFile", None), ("BrowseForFile", "/" + "x" * 300)):
        c = Case(work, "dialog")
        world = {"windows": windows}
        if answer is not None:
            world["dialog_answer"] = answer
        c.world(world)
        rc, out, err = c.run(SRV32, action, props)
        texts = [ch["text"] for ch in c.state()["windows"][0]["children"]]
        out_all += "## %s %s\n%s%s\n" % (action, (answer or "cancel")[:20], out, json.dumps(texts))
        shutil.rmtree(c.dir)
    golden("srv32_dialogs", out_all)


def srv32_maintenance_cases(work):
    session = "SYSTEM\\CurrentControlSet\\Control\\Session Manager"
    server = "SOFTWARE\\HOLVRIC\\Server10.7"
    out_all = ""
    renames = ["\\??\\C:\\PROGRAM FILES\\X\\SERVER\\bin\\a.dll", ""]
    for install, registry in (("C:\\Program Files\\X\\Server\\", True), ("C:\\Program Files\\X\\Server", True),
                              ("C:\\PROGRA~1\\X\\Server\\", True), ("C:\\Other\\", True),
                              ("C:\\Program Files\\X\\Server\\", False), ("", False)):
        c = Case(work, "fix_uninstall")
        reg = [{"root": 2, "key": session, "values": [{"name": "PendingFileRenameOperations", "type": 7,
                                                      "data": renames}]}] if registry else []
        c.world({"registry": reg})
        rc, out, err = c.run(SRV32, "MsiServerFixUninstall", [("INSTALLDIR", install)])
        out_all += "## %s %s\n%s" % (install, registry, out)
        shutil.rmtree(c.dir)
    golden("srv32_fix_uninstall", out_all)

    c = Case(work, "srv32_patch")
    install = c.dir + "/server/"
    java = recorder(install + "framework/runtime/jre/bin/java")
    c.world({"registry": [{"root": 2, "key": server, "values": [{"name": "InstallDir", "data": install}]}]})
    rc, out, err = c.run(SRV32, "PatchCleanup")
    c2 = Case(work, "srv32_patch_missing")
    c2.world({})
    rc2, out2, err2 = c2.run(SRV32, "PatchCleanup")
    golden("srv32_patch_cleanup", out + out2.replace(c2.dir, "<dir>"))
    runs = recorded(java)
    check(len(runs) == 1 and runs[0][0] == "-classpath" and runs[0][-2:] ==
          ["com.holvric.tirmano.discovery.nodeagent.impl.Main", "cleanup"] and
          runs[0][1].startswith(install + "framework/lib/server/tirmano-nodeagent.jar:"),
          "the node agent's cleanup: %r" % runs)
    check(rc2 == 0 and "InstallDir key is not found" in out2, "no install directory: %r" % out2)


def harness_cases(work):
    p = subprocess.run([MSIACTION, "--help"], capture_output=True, text=True)
    check(p.returncode == 0 and p.stdout.startswith("msiaction runs one installer action"), "--help: %r" % p.stdout)
    for argv in (["--bogus"], [CORE], [CORE, "X", "--prop", "noequals"], [CORE, "X", "Y"]):
        p = subprocess.run([MSIACTION] + argv, capture_output=True, text=True)
        check(p.returncode == 2 and p.stderr.startswith("msiaction: "), "%r: %d %r" % (argv, p.returncode, p.stderr))
    p = subprocess.run([MSIACTION, CORE, "NoSuchAction"], capture_output=True, text=True)
    check(p.returncode == 1 and "has no action" in p.stderr, "unknown action: %r" % p.stderr)
    p = subprocess.run([MSIACTION, "/nonexistent.so", "X"], capture_output=True, text=True)
    check(p.returncode == 1 and "could not load library" in p.stderr, "unknown library: %r" % p.stderr)
    # a world that is not one is refused without any action work
    c = Case(work, "bad_world")
    with open(os.path.join(c.world_dir, "world.json"), "w") as f:
        f.write("[1, 2")
    rc, out, err = c.run(SRV32, "DoStartSvc", [("CustomActionData", "svc")])
    check(out.endswith("Result: 1\n") and "cannot be read" in out, "damaged world: %r" % out)


# A scratch directory of a fixed length, so that the log lines cut to their buffers are the same on every machine.
with tempfile.TemporaryDirectory(prefix="vq_installer.", dir="/tmp") as work:
    harness_cases(work)
    service_cases(work)
    sweep_case(work)
    lifecycle_cases(work)
    node_agent_cases(work)
    account_cases(work)
    srv32_account_cases(work)
    srv32_path_cases(work)
    srv32_maintenance_cases(work)
if failures:
    sys.exit(1)
print("installer actions: all checks passed")
