"""The Java natives end to end: the test classes are compiled with the JDK
the build found (VQ_JAVA_HOME in the build's cache) and run in a child JVM
with the build's libraries on java.library.path."""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading

BUILD = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import wire  # noqa: E402

failures = 0


def check(cond, msg):
    global failures
    if not cond:
        failures += 1
        print("FAIL: " + msg, file=sys.stderr)
    return cond


def java_home():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("VQ_JAVA_HOME:"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("the build has no VQ_JAVA_HOME")


def compile_classes(work):
    sources = []
    for root, _, files in os.walk(os.path.join(HERE, "jni")):
        sources += [os.path.join(root, f) for f in files if f.endswith(".java")]
    subprocess.run([os.path.join(java_home(), "bin", "javac"), "-d", work] + sources, check=True,
                   timeout=wire.scaled(120))


def run_java(work, main, args, env_extra=None):
    env = dict(os.environ)
    for k in ("VQ_DOMAIN_LOCATOR_FAKE", "VQ_DOMAIN_LOCATOR_FAKE_LOG", "VQ_DOMAIN_DNS_SERVER"):
        env.pop(k, None)
    env.update(env_extra or {})
    p = subprocess.run([os.path.join(java_home(), "bin", "java"), "-Xshare:off",
                        "-Djava.library.path=" + os.path.join(BUILD, "lib", "vortaq", "jni"), "-cp", work, main] + args,
                       capture_output=True, text=True, env=env, timeout=wire.scaled(120))
    return p.returncode, p.stdout, p.stderr


def shmem_case(work):
    token = os.path.join(work, "token")
    open(token, "w").close()
    dead = subprocess.Popen(["true"])
    dead.wait()
    rc, out, err = run_java(work, "org.tollmere.brazevo.internal.util.ipc.shmem.ShmemCheck",
                            [token, os.path.join(work, "no-such-token"), str(dead.pid)])
    want = [
        "allocate without a token file: BrazevoCheckedException No such file or directory (error code: 2).",
        "ids positive: true",
        "attached: true",
        "unread: 5",
        "read 5: hello",
        "buffer read 12: 456789abcdef",
        "write past the array: ArrayIndexOutOfBoundsException",
        "unread after the refused write: 0",
        "read after close: -1",
        "write after close: BrazevoCheckedException Shared memory segment has been closed",
        "alive self: true",
        "alive nobody: false",
        "token after first free: true",
        "token after second free: false",
        "done",
    ]
    check(rc == 0 and out.splitlines() == want, "shmemjni: status %d, got %r, stderr %r" % (rc, out.splitlines(), err))


def name_bytes(name):
    out = b""
    for label in name.rstrip(".").split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


class FakeDns:
    """Answers SRV queries for _ldap._tcp.dc._msdcs.<domain> of the domains it knows,
    with the target's A record in the additional section; NXDOMAIN otherwise."""

    def __init__(self, zones):
        self.zones = zones  # domain -> (target, address)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.questions = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                data, peer = self.sock.recvfrom(4096)
            except OSError:
                return
            qid = data[:2]
            pos, labels = 12, []
            while data[pos]:
                labels.append(data[pos + 1:pos + 1 + data[pos]].decode())
                pos += 1 + data[pos]
            question = data[12:pos + 5]
            name = ".".join(labels)
            self.questions.append(name)
            prefix = "_ldap._tcp.dc._msdcs."
            domain = name[len(prefix):].lower() if name.lower().startswith(prefix) else None
            if domain in self.zones:
                target, addr = self.zones[domain]
                srv = struct.pack("!HHH", 0, 100, 389) + name_bytes(target)
                answer = b"\xc0\x0c" + struct.pack("!HHIH", 33, 1, 60, len(srv)) + srv
                extra = name_bytes(target) + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton(addr)
                header = qid + struct.pack("!HHHHH", 0x8580, 1, 1, 0, 1)
                reply = header + question + answer + extra
            else:
                reply = qid + struct.pack("!HHHHH", 0x8583, 1, 0, 0, 0) + question
            self.sock.sendto(reply, peer)

    def close(self):
        self.sock.close()


def domain_cases(work):
    main = "com.holvric.tirmano.discovery.admin.security.util.DomainCheck"
    record = os.path.join(work, "record")
    log = os.path.join(work, "calls")
    with open(record, "w") as f:
        f.write("domain=corp.example\naddress=\\\\10.1.2.3\nforest=example\nsite=Default-First-Site\n")
    rc, out, err = run_java(work, main, ["CORP.example", "other.example"],
                            {"VQ_DOMAIN_LOCATOR_FAKE": record, "VQ_DOMAIN_LOCATOR_FAKE_LOG": log})
    check(rc == 0 and out.splitlines() == [
        "getDCName: corp.example",
        "getDNAddress: \\\\10.1.2.3",
        "getDCSiteName: Default-First-Site",
        "getDCForestName: example",
        "getAddressOfDomain(null): null",
        "getAddressOfDomain(CORP.example): \\\\10.1.2.3",
        "getAddressOfDomain(other.example): null",
    ], "fake locator: status %d, got %r, stderr %r" % (rc, out.splitlines(), err))
    # Five lookups, each with the flags; the null domain asked nothing.
    with open(log) as f:
        calls = f.read().splitlines()
    check(calls == ["(primary) 0x40011"] * 4 + ["CORP.example 0x40011", "other.example 0x40011"],
          "fake locator calls: %r" % calls)

    # A computer joined to nothing: the fake without a record.
    rc, out, err = run_java(work, main, [], {"VQ_DOMAIN_LOCATOR_FAKE": os.path.join(work, "no-record")})
    check(rc == 0 and all(line.endswith(": null") for line in out.splitlines()) and len(out.splitlines()) == 5,
          "not joined: %r" % out)

    dns = FakeDns({"corp.example": ("dc1.corp.example", "10.9.8.7")})
    try:
        rc, out, err = run_java(work, main, ["corp.example", "nosuch.example"],
                                {"VQ_DOMAIN_DNS_SERVER": "127.0.0.1:%d" % dns.port})
        check(rc == 0 and out.splitlines() == [
            "getDCName: null",
            "getDNAddress: null",
            "getDCSiteName: null",
            "getDCForestName: null",
            "getAddressOfDomain(null): null",
            "getAddressOfDomain(corp.example): \\\\10.9.8.7",
            "getAddressOfDomain(nosuch.example): null",
        ], "DNS locator: status %d, got %r, stderr %r" % (rc, out.splitlines(), err))
        check("_ldap._tcp.dc._msdcs.corp.example" in dns.questions, "DNS questions: %r" % dns.questions)
    finally:
        dns.close()


def main():
    work = tempfile.mkdtemp(prefix="jni_natives.")
    try:
        compile_classes(work)
        shmem_case(work)
        domain_cases(work)
    finally:
        wire.remove_work_dir(work, failures > 0)
    if failures:
        print("%d check(s) failed" % failures, file=sys.stderr)
        return 1
    print("Java natives: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
