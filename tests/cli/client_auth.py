"""Client authentication over TCP: `vortaq -D <cluster> -p <port>` on copies of
the run's test cluster with access files written by each case, driven by the
protocol client in lib/wire.py.

    python3 tests/cli/client_auth.py BUILD_DIR

The servers and their helpers come from vqmaster_server.py.  Exits 1 when any
check failed.
"""

import hashlib
import os
import shutil
import signal
import ssl
import struct
import subprocess
import sys
import socket
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

USER = vs.USER
DB = vs.DB


def server_with_hba(work, name, hba, extra=()):
    srv = vs.Server(work, name, ["-c", "log_min_messages=debug2"] + list(extra))
    with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
        f.write(hba)
    return srv


def auth_request(conn, user, db=DB):
    """Sends a start-up packet; the first message, which must be 'R', as (code, payload)."""
    conn.send(wire.startup_packet([("user", user), ("database", db)]))
    mtype, body = conn.read_message()
    if mtype != "R":
        return mtype, body
    return struct.unpack("!i", body[:4])[0], body[4:]


def md5_reply(password, user, salt):
    inner = hashlib.md5(password.encode() + user.encode()).hexdigest()
    return "md5" + hashlib.md5(inner.encode() + salt).hexdigest()


def password_cases(work):
    """md5 and password lines: the requests, and one failure report for every reason."""
    srv = server_with_hba(work, "md5", "host all all 127.0.0.1/32 md5\n").start()
    try:
        want = ("FATAL", "28P01", 'password authentication failed for user "%s"')
        # vqsuper has no password; "nobody" does not exist: the same report.
        for user in (USER, "nobody"):
            c = wire.Connection(srv.port)
            code, salt = auth_request(c, user)
            vs.check(code == 5 and len(salt) == 4, "md5 request for %s: %r %r" % (user, code, salt))
            c.send_message("p", md5_reply("guess", user, salt).encode() + b"\0")
            got = vs.fatal_of(vs.read_all(c))
            vs.check(got == (want[0], want[1], want[2] % user), "md5 failure for %s: %r" % (user, got))
            c.close()
        vs.check(srv.wait_log('Connection matched vq_hba.conf line 1: "host all all 127.0.0.1/32 md5"', 2),
                 "the matched line is not in the log: %s" % srv.log_tail())
        # Two connections get different salts (the salt is per connection).
        salts = set()
        for _ in range(3):
            c = wire.Connection(srv.port)
            salts.add(auth_request(c, USER)[1])
            c.close()
        vs.check(len(salts) > 1, "the md5 salt does not change between connections")
    finally:
        srv.stop()

    srv = server_with_hba(work, "password", "host all all 127.0.0.1/32 password\n").start()
    try:
        fatal_before = srv.log_count("FATAL")
        c = wire.Connection(srv.port)
        code, payload = auth_request(c, USER)
        vs.check(code == 3 and payload == b"", "password request: %r %r" % (code, payload))
        # The client goes away instead of answering: no report at all.
        c.close()
        c = wire.Connection(srv.port)
        code, _ = auth_request(c, USER)
        c.send_message("Q", b"SELECT 1\0")      # another message type: treated as gone
        vs.check(c.at_eof(), "a non-password answer did not end the connection")
        c.close()
        vs.check(srv.wait_log("expected password response, got message type 81"),
                 "no log line for the wrong message type: %s" % srv.log_tail())
        # The server goes on serving, and the backends that ended left no FATAL and no crash.
        c = wire.Connection(srv.port)
        code, _ = auth_request(c, USER)
        c.send_message("p", b"wrong\0")
        got = vs.fatal_of(vs.read_all(c))
        vs.check(got == ("FATAL", "28P01", 'password authentication failed for user "%s"' % USER),
                 "password failure: %r" % (got,))
        c.close()
        vs.check(srv.wait_log("FATAL", fatal_before + 1), "the failure was not logged")
        text = srv.log_text()
        vs.check(text.count("FATAL") == fatal_before + 1,
                 "a client that went away left a FATAL: %s" % srv.log_tail())
        vs.check("terminating any other active server processes" not in text
                 and text.count(") exited with exit code 0") >= 2,
                 "a client that went away did not end with status 0: %s" % srv.log_tail())
    finally:
        srv.stop()


def refused_file_cases(work):
    """An access file with a "local" line stops the start, and is not taken on reload."""
    srv = server_with_hba(work, "local_start", "host all all 127.0.0.1/32 trust\nlocal all all trust\n")
    srv.start(wait_ready=False)
    status = srv.wait_exit(30)
    vs.check(status not in (None, 0), "the supervisor started with a local line: %r" % status)
    text = srv.log_text()
    vs.check("local connections are not supported by this build" in text
             and 'line 2 of configuration file' in text,
             "no LOG for the local line: %s" % srv.log_tail())
    vs.check(text.find("local connections are not supported") < text.find("FATAL:  could not load vq_hba.conf"),
             "no FATAL after the LOG line: %s" % srv.log_tail())

    srv = server_with_hba(work, "local_reload", "host all all 127.0.0.1/32 trust\n").start()
    try:
        with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
            f.write("local all all trust\n")
        srv.signal(signal.SIGHUP)
        vs.check(srv.wait_log("WARNING:  vq_hba.conf not reloaded"),
                 "no reload warning: %s" % srv.log_tail())
        # The old rules stay in force, for the supervisor and its new backends.
        vs.check(vs.session_works(srv), "no session after a refused reload: %s" % srv.log_tail())
        vs.check(srv.proc.poll() is None, "the supervisor died on reload")
    finally:
        srv.stop()


def rules_in_force_cases(work):
    """Sessions use the rules the supervisor last loaded.  A faulty edit of
    vq_hba.conf (a bad line appended, the file emptied) changes nothing, before
    a reload and after the reload that refuses it, whose log names the fault
    and its line; the superuser and an ordinary role go on connecting.  A
    good file counts from the reload that loads it, and not before."""
    hba = "host all %s 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 md5\n" % USER
    srv = server_with_hba(work, "in_force", hba)
    with_password_roles(srv, [("alice", "s3cret", "-")])
    srv.start()
    path = os.path.join(srv.dir, "vq_hba.conf")

    def both_admitted(when):
        vs.check(vs.session_works(srv), "the superuser %s: %s" % (when, srv.log_tail()))
        _, _, out = md5_login(srv, "alice", "s3cret")
        vs.check(out[-1] == ("Z", b"I"), "alice %s: %r" % (when, vs.fatal_of(out)))

    bad_edits = [
        # (what the file becomes, what the refusal logs)
        (hba + "host all all 127.0.0.1/32 nosuchmethod\n",
         ['invalid authentication method "nosuchmethod"',
          'line 3 of configuration file "%s"' % path]),
        ("", ['configuration file "%s" contains no entries' % path]),
    ]
    try:
        for text, complaints in bad_edits:
            with open(path, "w") as f:
                f.write(text)
            both_admitted("after an edit of %r without a reload" % text)
            warned = srv.log_count("WARNING:  vq_hba.conf not reloaded")
            vs.check(srv.reload(), "the reload was not taken: %s" % srv.log_tail())
            vs.check(srv.wait_log("WARNING:  vq_hba.conf not reloaded", warned + 1),
                     "no reload warning for %r: %s" % (text, srv.log_tail()))
            for complaint in complaints:
                vs.check(complaint in srv.log_text(), "%r not logged for %r: %s" % (complaint, text, srv.log_tail()))
            both_admitted("after a refused reload of %r" % text)
        with open(path, "w") as f:
            f.write("host all %s 127.0.0.1/32 trust\nhost all alice 127.0.0.1/32 reject\n" % USER)
        both_admitted("after a good edit without a reload")
        vs.check(srv.reload(), "the reload was not taken: %s" % srv.log_tail())
        vs.check(vs.session_works(srv), "the superuser under the new rules: %s" % srv.log_tail())
        c = wire.Connection(srv.port)
        got = vs.fatal_of(c.start("alice", DB))
        c.close()
        vs.check(got == ("FATAL", "28000", 'vq_hba.conf rejects connection for host "127.0.0.1", user "alice", '
                         'database "%s", SSL off' % DB), "alice under the reloaded rules: %r" % (got,))
        vs.check(srv.log_count("could not load vq_hba.conf") == 0, "a backend read the file: %s" % srv.log_tail())
    finally:
        srv.stop()


def cert_login(srv, certs, client):
    """The last message of a certificate login over TLS, or the error's fields."""
    c, _ = tls_connection(srv, certs, client)
    if c is None:
        return None
    out = c.start(USER, DB)
    c.close()
    return vs.fatal_of(out) or out[-1]


def map_in_force_cases(srv, certs):
    """vq_ident.conf as vq_hba.conf: a bad line appended leaves the map in force,
    before a reload and after the reload that refuses it; a good file counts
    from its reload.  (The server's map admits "adm-<user>" by a pattern.)"""
    path = os.path.join(srv.dir, "vq_ident.conf")
    with open(path) as f:
        good = f.read()
    with open(path, "a") as f:
        f.write('admins "/^(unclosed" %s\n' % USER)
    got = cert_login(srv, certs, "mapped")
    vs.check(got == ("Z", b"I"), "mapped name after a bad map line, no reload: %r" % (got,))
    vs.check(srv.reload(), "the reload was not taken: %s" % srv.log_tail())
    vs.check(srv.wait_log("WARNING:  vq_ident.conf not reloaded"), "no map reload warning: %s" % srv.log_tail())
    text = srv.log_text()
    vs.check('invalid regular expression "^(unclosed"' in text
             and 'line 3 of configuration file "%s"' % path in text,
             "the bad map line is not named: %s" % srv.log_tail())
    got = cert_login(srv, certs, "mapped")
    vs.check(got == ("Z", b"I"), "mapped name after a refused map reload: %r" % (got,))
    with open(path, "w") as f:
        f.write(good.splitlines()[0] + "\n")
    got = cert_login(srv, certs, "mapped")
    vs.check(got == ("Z", b"I"), "mapped name after a good map edit, no reload: %r" % (got,))
    vs.check(srv.reload(), "the reload was not taken: %s" % srv.log_tail())
    got = cert_login(srv, certs, "mapped")
    vs.check(got == ("FATAL", "28000", 'certificate authentication failed for user "%s"' % USER),
             "mapped name under the reloaded map: %r" % (got,))
    vs.check(cert_login(srv, certs, "client") == ("Z", b"I"), "the role's own name under the reloaded map")


def keyword_cases(work):
    """Quoted "all" names a database called all; a reject line refuses with its own words."""
    srv = server_with_hba(work, "quoted", 'host "all" all 127.0.0.1/32 trust\n'
                          'host template1 nobody 127.0.0.1/32 reject\n').start()
    try:
        c = wire.Connection(srv.port)
        got = vs.fatal_of(c.start(USER, DB))
        want = ("FATAL", "28000", 'no vq_hba.conf entry for host "127.0.0.1", user "%s", database "%s", SSL off'
                % (USER, DB))
        vs.check(got == want, "quoted all: %r" % (got,))
        c.close()
        c = wire.Connection(srv.port)
        got = vs.fatal_of(c.start("nobody", DB))
        want = ("FATAL", "28000", 'vq_hba.conf rejects connection for host "127.0.0.1", user "nobody", '
                'database "%s", SSL off' % DB)
        vs.check(got == want, "reject line: %r" % (got,))
        c.close()
    finally:
        srv.stop()
    srv = server_with_hba(work, "unquoted", "host all all 127.0.0.1/32 trust\n").start()
    try:
        vs.check(vs.session_works(srv), "unquoted all does not admit template1")
        # What an admitted client receives: 'R' 0, the parameter statuses in
        # name order, 'K', then 'Z' idle.
        c = wire.Connection(srv.port)
        out = c.start(USER, DB)
        c.close()
        kinds = [m[0] for m in out]
        names = [p[0] for p in c.parameters]
        vs.check(out[0] == ("R", struct.pack("!i", 0)), "first message of a session: %r" % (out[0],))
        vs.check(kinds == ["R"] + ["S"] * 11 + ["K", "Z"] and out[-1] == ("Z", b"I"),
                 "messages of a session start: %r" % kinds)
        vs.check(names == sorted(names, key=str.lower), "parameter statuses not in name order: %r" % names)
    finally:
        srv.stop()


SSL_REQUEST = struct.pack("!ii", 8, 80877103)


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(certs):
    """A root, a server certificate for localhost and client certificates, all
    made here by the openssl command line (no key is ever kept in the tree)."""
    os.makedirs(certs, exist_ok=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.crt",
            "-days", "2", "-subj", "/CN=vortaq test root", cwd=certs)

    def signed(name, cn):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                "-subj", "/CN=" + cn, cwd=certs)
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "root.crt", "-CAkey", "root.key",
                "-CAcreateserial", "-out", name + ".crt", "-days", "2", cwd=certs)

    signed("server", "localhost")
    signed("client", USER)
    signed("mapped", "adm-" + USER)
    signed("stranger", "someone")
    make_nul_certificate(certs)


def der_element(data, offset):
    """(start of contents, end) of the DER element at offset."""
    n = data[offset + 1]
    if n < 0x80:
        return offset + 2, offset + 2 + n
    count = n & 0x7f
    length = int.from_bytes(data[offset + 2:offset + 2 + count], "big")
    return offset + 2 + count, offset + 2 + count + length


def der_wrap(tag, contents):
    n = len(contents)
    if n < 0x80:
        return bytes([tag, n]) + contents
    size = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(size)]) + size + contents


def make_nul_certificate(certs):
    """A client certificate whose common name holds a NUL ("admin\\0evil"): a
    certificate for "adminXevil" with that byte changed, signed again by the root."""
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "nul.key", "-out", "nul.csr",
            "-subj", "/CN=adminXevil", cwd=certs)
    openssl("x509", "-req", "-in", "nul.csr", "-CA", "root.crt", "-CAkey", "root.key", "-CAcreateserial",
            "-out", "nul.der", "-outform", "DER", "-days", "2", cwd=certs)
    with open(os.path.join(certs, "nul.der"), "rb") as f:
        der = f.read()
    body, _ = der_element(der, 0)
    _, tbs_end = der_element(der, body)
    _, alg_end = der_element(der, tbs_end)
    tbs = der[body:tbs_end].replace(b"adminXevil", b"admin\0evil")
    with open(os.path.join(certs, "nul.tbs"), "wb") as f:
        f.write(tbs)
    openssl("dgst", "-sha256", "-sign", "root.key", "-out", "nul.sig", "nul.tbs", cwd=certs)
    with open(os.path.join(certs, "nul.sig"), "rb") as f:
        sig = f.read()
    cert = der_wrap(0x30, tbs + der[tbs_end:alg_end] + der_wrap(0x03, b"\0" + sig))
    with open(os.path.join(certs, "nul.cder"), "wb") as f:
        f.write(cert)
    openssl("x509", "-inform", "DER", "-in", "nul.cder", "-out", "nul.crt", cwd=certs)


def ssl_server(work, name, hba, certs, with_root, ident=""):
    conf = ["ssl = on"] + (["ssl_ca_file = 'root.crt'"] if with_root else [])
    srv = vs.Server(work, name, ["-c", "log_min_messages=debug2"], conf_lines=conf)
    for f in ("server.crt", "server.key", "root.crt"):
        shutil.copy(os.path.join(certs, f), os.path.join(srv.dir, f))
    with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
        f.write(hba)
    with open(os.path.join(srv.dir, "vq_ident.conf"), "w") as f:
        f.write(ident)
    account = vs.server_account()
    for f in ("server.crt", "server.key", "root.crt", "vq_hba.conf", "vq_ident.conf"):
        path = os.path.join(srv.dir, f)
        os.chmod(path, 0o600)
        if account:
            os.chown(path, account["user"], account["group"])
    return srv


def tls_connection(srv, certs, client=None):
    """A connection whose SSL request was answered 'S', over TLS from then on."""
    c = wire.Connection(srv.port)
    c.send(SSL_REQUEST)
    answer = c.sock.recv(1)
    if answer != b"S":
        c.close()
        return None, answer
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.load_verify_locations(os.path.join(certs, "root.crt"))
    if client:
        ctx.load_cert_chain(os.path.join(certs, client + ".crt"), os.path.join(certs, client + ".key"))
    c.sock = ctx.wrap_socket(c.sock, server_hostname="localhost")
    return c, answer


def ssl_cases(work):
    """SSL requests, lines chosen by SSL, certificate logins and anonymous clients."""
    certs = os.path.join(work, "certs")
    make_certificates(certs)

    srv = server_with_hba(work, "nossl", "host all all 127.0.0.1/32 trust\n").start()
    try:
        c = wire.Connection(srv.port)
        c.send(SSL_REQUEST)
        vs.check(c.sock.recv(1) == b"N", "ssl off: the SSL request was not answered 'N'")
        c.close()
    finally:
        srv.stop()

    srv = ssl_server(work, "ssl", "hostssl all all 127.0.0.1/32 trust\nhostnossl all all 127.0.0.1/32 reject\n",
                     certs, with_root=False).start()
    try:
        c, answer = tls_connection(srv, certs)
        vs.check(answer == b"S", "ssl on: the SSL request was answered %r" % answer)
        if c is not None:
            out = c.start(USER, DB)
            vs.check(out[-1] == ("Z", b"I"), "session over TLS: %r" % (out[-1],))
            vs.check(c.query("SELECT 1")[-1] == ("Z", b"I"), "no query over TLS")
            c.close()
        # The client library negotiates SSL itself; a plain-only client is refused by the hostnossl line.
        wqcat = os.path.join(vs.BUILD, "bin", "wqcat")
        info = "host=127.0.0.1 port=%d user=%s dbname=%s sslmode=%%s" % (srv.port, USER, DB)
        p = subprocess.run([wqcat, info % "require", "SELECT 1"], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=wire.scaled(60))
        vs.check(p.returncode == 0 and "ROW\t1" in p.stdout, "wqcat over TLS: %d %r" % (p.returncode, p.stdout))
        p = subprocess.run([wqcat, info % "disable", "SELECT 1"], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=wire.scaled(60))
        vs.check(p.returncode != 0 and "rejects connection" in p.stdout + p.stderr and "SSL off" in p.stdout + p.stderr,
                 "wqcat without SSL: %d %r %r" % (p.returncode, p.stdout, p.stderr))
        # With a limit of 1 kB the session keys are renewed again and again; the session goes on.
        c, _ = tls_connection(srv, certs)
        if c is not None:
            out = c.start(USER, DB, (("ssl_renegotiation_limit", "1"),))
            rows = []
            for _ in range(4):
                rows.extend(m for m in c.query("SELECT repeat('x', 3000)") if m[0] == "D")
            vs.check(out[-1] == ("Z", b"I") and len(rows) == 4 and all(len(r[1]) > 3000 for r in rows),
                     "session over TLS with key renewals: %d rows" % len(rows))
            c.close()
        vs.check(srv.wait_log('SSL connection from "(anonymous)"'),
                 "an anonymous client is not logged as such: %s" % srv.log_tail())
        c = wire.Connection(srv.port)
        got = vs.fatal_of(c.start(USER, DB))
        vs.check(got == ("FATAL", "28000", 'vq_hba.conf rejects connection for host "127.0.0.1", user "%s", '
                         'database "%s", SSL off' % (USER, DB)), "plain client on a hostnossl reject: %r" % (got,))
        c.close()
    finally:
        srv.stop()

    srv = ssl_server(work, "cert", "hostssl all all 127.0.0.1/32 cert map=admins\n", certs, with_root=True,
                     ident="admins %s %s\nadmins \"/^adm-(.*)$\" \"\\1\"\n" % (USER, USER)).start()
    try:
        # The role's own name, and a name that the pattern maps onto it.
        for client in ("client", "mapped"):
            c, _ = tls_connection(srv, certs, client)
            out = c.start(USER, DB) if c else [None]
            vs.check(out[-1] == ("Z", b"I"), "cert login with %s: %r" % (client, out[-1]))
            if c:
                c.close()
        c, _ = tls_connection(srv, certs)
        got = vs.fatal_of(c.start(USER, DB)) if c else None
        vs.check(got == ("FATAL", "28000", "connection requires a valid client certificate"),
                 "cert line without a certificate: %r" % (got,))
        if c:
            c.close()
        c, _ = tls_connection(srv, certs, "stranger")
        got = vs.fatal_of(c.start(USER, DB)) if c else None
        vs.check(got == ("FATAL", "28000", 'certificate authentication failed for user "%s"' % USER),
                 "cert with another name: %r" % (got,))
        if c:
            c.close()
        vs.check(srv.wait_log('no match in usermap "admins" for user "%s" authenticated as "someone"' % USER),
                 "no reason for the cert failure: %s" % srv.log_tail())
        # A common name with a NUL inside fails the handshake on the server's side.
        try:
            c, _ = tls_connection(srv, certs, "nul")
            got = vs.fatal_of(c.start(USER, DB))
            c.close()
        except (OSError, EOFError, ssl.SSLError) as e:
            got = e
        vs.check(got is not None, "a NUL common name got a session")
        vs.check(srv.wait_log("SSL certificate's common name contains embedded null"),
                 "no log line for the NUL common name: %s" % srv.log_tail())
        map_in_force_cases(srv, certs)
    finally:
        srv.stop()
    ssl_text_cases(work, certs)
    key_mode_cases(work, certs)


def closed_by_server(c):
    """Reads (and drops) whatever the server still sends; whether it then closed."""
    try:
        while c.sock.recv(65536):
            pass
    except ConnectionResetError:
        pass
    except OSError:
        return False
    return True


def ssl_text_cases(work, certs):
    """The server's own texts: a key that does not match its certificate stops
    the start with "check of private key failed"; a handshake that the client
    leaves midway ends at authentication_timeout, logging that it timed out."""
    srv = ssl_server(work, "mismatch", "host all all 127.0.0.1/32 trust\n", certs, with_root=False)
    with open(os.path.join(certs, "client.key"), "rb") as f:
        other_key = f.read()
    with open(os.path.join(srv.dir, "server.key"), "wb") as f:
        f.write(other_key)
    srv.start(wait_ready=False)
    status = srv.wait_exit(30)
    text = srv.log_text()
    vs.check(status not in (None, 0) and "FATAL:  check of private key failed: " in text
             and "could not load private key file" not in text,
             "a key of another certificate: %r %s" % (status, srv.log_tail()))

    srv = ssl_server(work, "handshake", "host all all 127.0.0.1/32 trust\n", certs, with_root=False)
    with open(os.path.join(srv.dir, "vortaq.conf"), "a") as f:
        f.write("authentication_timeout = 1\n")
    srv.start()
    try:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        stalled = []
        # The SSL request answered, then nothing; then a client hello, then nothing.
        for send_hello in (False, True):
            c = wire.Connection(srv.port)
            c.send(SSL_REQUEST)
            vs.check(c.sock.recv(1) == b"S", "the SSL request was not answered 'S'")
            if send_hello:
                incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
                try:
                    ctx.wrap_bio(incoming, outgoing).do_handshake()
                except ssl.SSLWantReadError:
                    pass
                c.send(outgoing.read())
            stalled.append(c)
        want = "LOG:  could not accept SSL connection: the handshake timed out"
        vs.check(srv.wait_log(want, 2), "no timed-out handshake logged: %s" % srv.log_tail())
        vs.check(all(closed_by_server(c) for c in stalled), "a timed-out handshake kept its connection")
        vs.check("Resource temporarily unavailable" not in srv.log_text(), "a timeout logged as EAGAIN")
        for c in stalled:
            c.close()
        handshake_close_cases(srv)
    finally:
        srv.stop()


def key_mode_cases(work, certs):
    """The private key must be the server account's own.  A key that other
    accounts may reach stops the start with a FATAL naming the file, its mode
    and the chmod to run; one that its group may read starts with a WARNING
    naming it.  A data directory open to others starts with a WARNING naming
    its mode."""
    others = ("FATAL:  private key file \"%s\" has mode %04o, which grants access to other accounts",
              "HINT:  The key must be readable by the server's account alone: run \"chmod 0600 %s\".")
    group = ("WARNING:  private key file \"%s\" has mode %04o, which grants access to its group",
             "HINT:  Unless that group must read the key, run \"chmod 0600 %s\".")
    open_dir = ("WARNING:  data directory \"%s\" has mode %04o, which grants access to other accounts",
                "HINT:  Run \"chmod 0700 %s\" as the server's account.")
    # (key mode, data directory mode, whether the server starts, the report and its hint)
    cases = [
        (0o644, 0o700, False, others),
        (0o604, 0o700, False, others),
        (0o601, 0o700, False, others),
        (0o640, 0o700, True, group),
        (0o620, 0o700, True, group),
        (0o600, 0o755, True, open_dir),
        (0o600, 0o701, True, open_dir),
        (0o400, 0o700, True, None),
    ]
    for key_mode, dir_mode, starts, want in cases:
        name = "key%o_dir%o" % (key_mode, dir_mode)
        srv = ssl_server(work, name, "host all all 127.0.0.1/32 trust\n", certs, with_root=False)
        key = os.path.join(srv.dir, "server.key")
        os.chmod(key, key_mode)
        os.chmod(srv.dir, dir_mode)
        srv.start(wait_ready=starts)
        try:
            if not starts:
                status = srv.wait_exit(30)
                vs.check(status not in (None, 0), "%s: the server started: %s" % (name, srv.log_tail()))
            text = srv.log_text()
            if want is not None:
                what = srv.dir if want is open_dir else key
                mode = dir_mode if want is open_dir else key_mode
                vs.check((want[0] % (what, mode)) + "\n" + (want[1] % what) in text,
                         "%s: no %r: %s" % (name, want[0] % (what, mode), srv.log_tail()))
            for other in (others, group, open_dir):
                if other is not want:
                    vs.check(other[0].split("%")[0] not in text, "%s: a report of another mode: %s"
                             % (name, srv.log_tail()))
            if starts:
                c, _ = tls_connection(srv, certs)
                out = c.start(USER, DB) if c else [None]
                vs.check(out[-1] == ("Z", b"I"), "%s: no session over TLS: %r" % (name, out[-1]))
                if c:
                    c.close()
        finally:
            srv.stop()


def handshake_close_cases(srv):
    """Clients that close their socket midway through the TLS handshake, many
    times over: after the SSL request's answer, and after half a client hello,
    each once the server waits for more.  Each is logged as the end of the
    stream it is, never with the would-block error of the read before the
    wait ("Resource temporarily unavailable")."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    text = "LOG:  could not accept SSL connection: EOF detected"
    before = srv.log_count(text)
    rounds = 40
    for i in range(rounds):
        c = wire.Connection(srv.port)
        c.send(SSL_REQUEST)
        vs.check(c.sock.recv(1) == b"S", "the SSL request was not answered 'S'")
        if i % 2:
            incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
            try:
                ctx.wrap_bio(incoming, outgoing).do_handshake()
            except ssl.SSLWantReadError:
                pass
            hello = outgoing.read()
            c.send(hello[:len(hello) // 2])
        time.sleep(0.02)
        c.close()
    vs.check(srv.wait_log(text, before + rounds), "%d of %d closed handshakes logged as an end: %s"
             % (srv.log_count(text) - before, rounds, srv.log_tail()))
    vs.check("Resource temporarily unavailable" not in srv.log_text(),
             "a closed handshake logged as EAGAIN: %s" % srv.log_tail())


class FakeIdent(threading.Thread):
    """An ident server on 127.0.0.1:113 that answers each query with `reply`
    (formatted with the two ports of the query) and records the queries."""

    def __init__(self, reply):
        super().__init__(daemon=True)
        self.reply = reply
        self.queries = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 113))
        self.sock.listen(4)
        self.sock.settimeout(wire.scaled(30))

    def run(self):
        try:
            while True:
                conn, _ = self.sock.accept()
                with conn:
                    query = conn.recv(200).decode()
                    self.queries.append(query)
                    ports = query.strip().split(",")
                    conn.sendall(self.reply.format(*ports).encode())
        except OSError:
            pass

    def stop(self):
        self.sock.close()


def ident_cases(work):
    """Ident against a fake server: the query names both ports, USERID replies go
    through the map, other replies are refused."""
    try:
        fake = FakeIdent("{0},{1} : USERID : UNIX : alice\r\n")
    except OSError as e:
        print("note: port 113 is not free (%s); the ident cases are skipped" % e, file=sys.stderr)
        return
    fake.start()
    srv = server_with_hba(work, "ident", "host all all 127.0.0.1/32 ident map=staff\n")
    with open(os.path.join(srv.dir, "vq_ident.conf"), "w") as f:
        f.write("staff alice %s\n" % USER)
    srv.start()
    try:
        c = wire.Connection(srv.port)
        client_port = c.sock.getsockname()[1]
        out = c.start(USER, DB)
        vs.check(out[-1] == ("Z", b"I"), "ident login of alice as %s: %r" % (USER, out[-1]))
        c.close()
        vs.check(fake.queries[:1] == ["%d,%d\r\n" % (client_port, srv.port)],
                 "ident query: %r" % (fake.queries,))
        fake.reply = "{0},{1} : ERROR : NO-USER\r\n"
        c = wire.Connection(srv.port)
        got = vs.fatal_of(c.start(USER, DB))
        vs.check(got == ("FATAL", "28000", 'Ident authentication failed for user "%s"' % USER),
                 "ident error reply: %r" % (got,))
        c.close()
        vs.check(srv.wait_log('invalidly formatted response from Ident server: "'),
                 "no log line for the error reply: %s" % srv.log_tail())
        fake.reply = "{0},{1} : USERID : UNIX : mallory\r\n"
        c = wire.Connection(srv.port)
        got = vs.fatal_of(c.start(USER, DB))
        vs.check(got == ("FATAL", "28000", 'Ident authentication failed for user "%s"' % USER),
                 "ident user outside the map: %r" % (got,))
        c.close()
        vs.check(srv.wait_log('no match in usermap "staff" for user "%s" authenticated as "mallory"' % USER),
                 "no log line for the unmapped user: %s" % srv.log_tail())
    finally:
        srv.stop()
        fake.stop()


class FakeRadius(threading.Thread):
    """A RADIUS server on a loopback UDP port that accepts `password` for any
    user, rejects other passwords, or (mode "silent") never answers; mode
    "forged-first" sends a reply with a bad signature before the real one."""

    def __init__(self, secret, password):
        super().__init__(daemon=True)
        self.secret = secret
        self.password = password
        self.mode = "answer"
        self.requests = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    @staticmethod
    def attributes(data):
        out, i = {}, 20
        while i + 2 <= len(data):
            t, n = data[i], data[i + 1]
            out[t] = data[i + 2:i + n]
            i += n
        return out

    def run(self):
        try:
            while True:
                data, addr = self.sock.recvfrom(2048)
                code, ident, length = struct.unpack("!BBH", data[:4])
                auth = data[4:20]
                attrs = self.attributes(data[:length])
                key = hashlib.md5(self.secret.encode() + auth).digest()
                hidden = attrs.get(2, b"")
                password = bytes(a ^ b for a, b in zip(hidden, key)).rstrip(b"\0")
                self.requests.append({"code": code, "attrs": attrs, "password": password})
                if self.mode == "silent":
                    continue
                answer = 2 if password == self.password.encode() else 3
                header = struct.pack("!BBH", answer, ident, 20)
                signature = hashlib.md5(header + auth + self.secret.encode()).digest()
                if self.mode == "forged-first":
                    self.sock.sendto(header + bytes(16), addr)
                self.sock.sendto(header + signature, addr)
        except OSError:
            pass

    def stop(self):
        self.sock.close()


def radius_login(srv, password):
    c = wire.Connection(srv.port)
    code, _ = auth_request(c, USER)
    if code != 3:
        c.close()
        return ("no password request", code)
    c.send_message("p", password.encode() + b"\0")
    out = []
    while not out or out[-1][0] not in ("Z", "E"):
        out.append(c.read_message())
    c.close()
    return vs.fatal_of(out) or out[-1]


def radius_cases(work):
    """RADIUS against a fake server: the request's attributes, 16 bytes accepted
    and 17 refused before sending, a reject, a forged reply ignored, silence."""
    fake = FakeRadius("shared", "sixteen-bytes-ok")
    fake.start()
    srv = server_with_hba(work, "radius", "host all all 127.0.0.1/32 radius radiusserver=127.0.0.1 "
                          "radiussecret=shared radiusport=%d\n" % fake.port).start()
    failed = ("FATAL", "28000", 'RADIUS authentication failed for user "%s"' % USER)
    try:
        got = radius_login(srv, "sixteen-bytes-ok")
        vs.check(got == ("Z", b"I"), "RADIUS login with a 16-byte password: %r" % (got,))
        req = fake.requests[-1] if fake.requests else {"attrs": {}, "code": None}
        vs.check(req["code"] == 1 and req["attrs"].get(1) == USER.encode()
                 and req["attrs"].get(32) == b"vortaq" and req["attrs"].get(6) == struct.pack("!I", 8)
                 and len(req["attrs"].get(2, b"")) == 16,
                 "RADIUS request attributes: %r" % (req,))
        sent = len(fake.requests)
        got = radius_login(srv, "seventeen-bytes-x")
        vs.check(got == failed, "17-byte password: %r" % (got,))
        vs.check(len(fake.requests) == sent, "a 17-byte password was sent to the server")
        vs.check(srv.wait_log("RADIUS authentication does not support passwords longer than 16 characters"),
                 "no log line for the long password")
        got = radius_login(srv, "wrong")
        vs.check(got == failed, "rejected password: %r" % (got,))
        fake.mode = "forged-first"
        got = radius_login(srv, "sixteen-bytes-ok")
        vs.check(got == ("Z", b"I"), "accept after a forged reply: %r" % (got,))
        vs.check(srv.wait_log("RADIUS response has incorrect MD5 signature"), "the forged reply was not logged")
        fake.mode = "silent"
        got = radius_login(srv, "sixteen-bytes-ok")
        vs.check(got == failed, "silent RADIUS server: %r" % (got,))
        vs.check(srv.wait_log("timeout waiting for RADIUS response"), "no timeout logged: %s" % srv.log_tail())
    finally:
        srv.stop()
        fake.stop()


def ldap_cases(work):
    """LDAP with no server listening: the password is asked for, the bind fails
    with its reason in the log; names with filter characters are never searched."""
    port = wire.free_port()
    hba = ('host all %s 127.0.0.1/32 ldap ldapserver=127.0.0.1 ldapport=%d ldapprefix="cn=" ldapsuffix=",dc=x"\n'
           'host all all 127.0.0.1/32 ldap ldapserver=127.0.0.1 ldapport=%d ldapbasedn="dc=x"\n' % (USER, port, port))
    srv = server_with_hba(work, "ldap", hba).start()
    failed = 'LDAP authentication failed for user "%s"'
    try:
        for user, reason in ((USER, 'LDAP login failed for user "cn=%s,dc=x" on server "127.0.0.1": ' % USER),
                             ("a*b", "invalid character in user name for LDAP authentication")):
            c = wire.Connection(srv.port)
            code, _ = auth_request(c, user)
            vs.check(code == 3, "LDAP password request for %s: %r" % (user, code))
            c.send_message("p", b"secret\0")
            got = vs.fatal_of(vs.read_all(c))
            vs.check(got == ("FATAL", "28000", failed % user), "LDAP failure for %s: %r" % (user, got))
            c.close()
            vs.check(srv.wait_log(reason), "no LDAP reason for %s: %s" % (user, srv.log_tail()))
    finally:
        srv.stop()


def matching_cases(work):
    """Which line governs a connection: database and role keywords quoted and
    not, groups, the replication keyword (which ordinary sessions never
    match; replication sessions end before authentication until the WAL
    sender exists), samehost and samenet, host names with the
    forward check.  Each case is one access file and one start-up packet; a
    line that matches is a reject line, so its words tell which one won."""
    none = 'no vq_hba.conf entry for host "127.0.0.1", user "%s", database "%s", SSL off'
    rejected = 'vq_hba.conf rejects connection for host "127.0.0.1", user "%s", database "%s", SSL off'
    cases = [
        # (access file, user, database, extra start-up parameters, expected message)
        ("host sameuser all 127.0.0.1/32 reject\n", USER, USER, (), rejected % (USER, USER)),
        ("host sameuser all 127.0.0.1/32 reject\n", USER, DB, (), none % (USER, DB)),
        ('host "sameuser" all 127.0.0.1/32 reject\n', USER, USER, (), none % (USER, USER)),
        ('host "sameuser" all 127.0.0.1/32 reject\n', USER, "sameuser", (), rejected % (USER, "sameuser")),
        ('host all "all" 127.0.0.1/32 reject\n', USER, DB, (), none % (USER, DB)),
        ("host all +%s 127.0.0.1/32 reject\n" % USER, USER, DB, (), rejected % (USER, DB)),
        ("host all +nogroup 127.0.0.1/32 reject\n", USER, DB, (), none % (USER, DB)),
        ('host all "+%s" 127.0.0.1/32 reject\n' % USER, USER, DB, (), none % (USER, DB)),
        ("host samerole all 127.0.0.1/32 reject\n", USER, USER, (), rejected % (USER, USER)),
        ("host all all samehost reject\n", USER, DB, (), rejected % (USER, DB)),
        ("host all all samenet reject\n", USER, DB, (), rejected % (USER, DB)),
        ("host all all 10.0.0.0/8 reject\n", USER, DB, (), none % (USER, DB)),
        ("host all all ::1/128 reject\n", USER, DB, (), none % (USER, DB)),
        ("host all all 127.0.0.0 255.0.0.0 reject\n", USER, DB, (), rejected % (USER, DB)),
        ("host all all localhost reject\n", USER, DB, (), rejected % (USER, DB)),
        ("host all all .example.invalid reject\n", USER, DB, (), none % (USER, DB)),
        ("host replication all 127.0.0.1/32 reject\n", USER, DB, (), none % (USER, DB)),
        ("host all nobody 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 reject\n", USER, DB, (),
         rejected % (USER, DB)),
    ]
    srv = server_with_hba(work, "matching", "host all all 127.0.0.1/32 trust\n").start()
    try:
        for hba, user, db, extra, want in cases:
            # The file takes effect at the reload that loads it.
            with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
                f.write(hba)
            vs.check(srv.reload(), "the reload was not taken: %s" % srv.log_tail())
            c = wire.Connection(srv.port)
            got = vs.fatal_of(c.start(user, db, extra))
            c.close()
            vs.check(got == ("FATAL", "28000", want), "%r as %s on %s: %r" % (hba, user, db, got))
        log = srv.log_text()
        vs.check('Client IP address resolved to "localhost", forward lookup' in log,
                 "the host-name detail is not in the log: %s" % srv.log_tail())
    finally:
        srv.stop()


LIBWQ_TESTS = os.path.join(vs.BUILD, "tests", "unit", "backend", "libwq", "test_backend_libwq")


def with_password_roles(srv, roles):
    """Writes roles (name, stored password, valid-until offset in seconds or "-")
    into the server's cluster copy, through the catalog writers of the unit tests."""
    args = [LIBWQ_TESTS, "--vq-test-child=write_password_roles", srv.dir]
    for role in roles:
        args.extend(role)
    p = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, cwd=srv.dir,
                       timeout=wire.scaled(120))
    vs.check(p.returncode == 0, "writing the roles failed: %s" % p.stderr[-500:])
    account = vs.server_account()
    if account:
        for root, dirs, files in os.walk(srv.dir):
            for n in dirs + files:
                os.lchown(os.path.join(root, n), account["user"], account["group"])


def md5_login(srv, user, password, method="md5"):
    """Logs in by md5 (or password); the 'R' request and every message up to 'Z' or 'E'."""
    c = wire.Connection(srv.port)
    code, salt = auth_request(c, user)
    if method == "md5":
        c.send_message("p", md5_reply(password, user, salt).encode() + b"\0")
    else:
        c.send_message("p", password.encode() + b"\0")
    out = []
    while not out or out[-1][0] not in ("Z", "E"):
        out.append(c.read_message())
    c.close()
    return code, salt, out


def password_role_cases(work):
    """Roles with passwords: md5 logins with both stored forms, a clear-text
    password by the password method against an MD5 form, and one report for a
    wrong password, a missing role and an expired one."""
    hashed = "md5" + hashlib.md5(b"s3cret" + b"hashed").hexdigest()
    srv = server_with_hba(work, "roles", "host all all 127.0.0.1/32 md5\n")
    with_password_roles(srv, [("clear", "s3cret", "-"), ("hashed", hashed, "-"),
                              ("oldie", "s3cret", "-3600"), ("later", "s3cret", "3600")])
    srv.start()
    try:
        for user in ("clear", "hashed", "later"):
            code, salt, out = md5_login(srv, user, "s3cret")
            kinds = [m[0] for m in out]
            vs.check(code == 5 and len(salt) == 4, "md5 request for %s: %r" % (user, code))
            vs.check(out[0] == ("R", struct.pack("!i", 0)) and kinds == ["R"] + ["S"] * 11 + ["K", "Z"],
                     "md5 login of %s: %r" % (user, kinds if out[0][0] != "E" else vs.fatal_of(out)))
        for user, password in (("clear", "wrong"), ("oldie", "s3cret"), ("nobody", "s3cret")):
            _, _, out = md5_login(srv, user, password)
            vs.check(vs.fatal_of(out) == ("FATAL", "28P01", 'password authentication failed for user "%s"' % user),
                     "md5 refusal of %s: %r" % (user, vs.fatal_of(out)))
        with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
            f.write("host all all 127.0.0.1/32 password\n")
        vs.check(srv.reload(), "the reload was not taken: %s" % srv.log_tail())
        code, _, out = md5_login(srv, "hashed", "s3cret", method="password")
        vs.check(code == 3 and out[-1] == ("Z", b"I"), "clear-text login against an MD5 form: %r"
                 % (vs.fatal_of(out),))
        _, _, out = md5_login(srv, "hashed", hashed, method="password")
        vs.check(vs.fatal_of(out) is not None, "the stored MD5 form itself was accepted as a password")
    finally:
        srv.stop()


def main():
    if not os.path.isfile(os.path.join(vs.BUILD, "test-cluster", "VQ_VERSION")):
        print("FAIL: no test cluster in %s/test-cluster" % vs.BUILD, file=sys.stderr)
        return 1
    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)
    try:
        password_cases(work)
        password_role_cases(work)
        refused_file_cases(work)
        rules_in_force_cases(work)
        keyword_cases(work)
        matching_cases(work)
        ssl_cases(work)
        ident_cases(work)
        radius_cases(work)
        ldap_cases(work)
    finally:
        wire.remove_work_dir(work, vs.failures > 0)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("client authentication: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
