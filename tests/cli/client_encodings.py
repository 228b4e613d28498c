"""Client encodings on a real server: `vortaq -D <cluster> -p <port>` on a
copy of the run's test cluster, with a UTF8 database made for the check,
driven over the wire and through the terminal.

    python3 tests/cli/client_encodings.py BUILD_DIR

For every client encoding a session that asks for it at start-up, and one
that sets it with SET, sends text in that encoding and gets it back as
sent, while the server holds it as the UTF-8 of the same characters.  A
character the other side cannot hold is refused with 22P05, bytes that are
not valid in the client's encoding with 22021, and the session goes on.
The terminal, told the client encoding by VQCLIENTENCODING, runs a file
written in that encoding.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check
DB = "enc"

# The single-byte encodings with the Python codec that reads them: the text
# of each is every character of its upper half.
SINGLE_BYTE = [
    ("LATIN1", "latin_1"), ("LATIN2", "iso8859_2"), ("LATIN3", "iso8859_3"), ("LATIN4", "iso8859_4"),
    ("LATIN5", "iso8859_9"), ("LATIN6", "iso8859_10"), ("LATIN7", "iso8859_13"), ("LATIN8", "iso8859_14"),
    ("LATIN9", "iso8859_15"), ("LATIN10", "iso8859_16"), ("WIN1256", "cp1256"), ("WIN1258", "cp1258"),
    ("WIN866", "cp866"), ("WIN874", "cp874"), ("KOI8R", "koi8_r"), ("WIN1251", "cp1251"),
    ("WIN1252", "cp1252"), ("ISO_8859_5", "iso8859_5"), ("ISO_8859_6", "iso8859_6"),
    ("ISO_8859_7", "iso8859_7"), ("ISO_8859_8", "iso8859_8"), ("WIN1250", "cp1250"),
    ("WIN1253", "cp1253"), ("WIN1254", "cp1254"), ("WIN1255", "cp1255"), ("WIN1257", "cp1257"),
    ("KOI8U", "koi8_u"),
]

# The other encodings: (encoding, text, the text's bytes in it or the Python
# codec that writes them).  The JOHAB text keeps to characters whose second
# byte is A1 or above, the only ones the encoding's byte check accepts.  The
# MULE text is written in the character sets that the conversion itself
# chooses (the first set that holds a character), so it comes back as sent.
MULTIBYTE = [
    ("SQL_ASCII", "plain é", "utf-8"),
    ("UTF8", "é€中😀", "utf-8"),
    ("EUC_JP", "日本語かなカナｶﾅ丂", "euc_jp"),
    ("EUC_CN", "中文汉字", "gb2312"),
    ("EUC_KR", "한국어", "euc_kr"),
    ("EUC_TW", "中乂", bytes.fromhex("c4e38ea2a1a1")),
    ("EUC_JIS_2004", "日本か\u309a𠀋", "euc_jis_2004"),
    ("MULE_INTERNAL", "é Ж 日", bytes.fromhex("81e9208cb62091c8d5")),
    ("SJIS", "日本語ｶﾅ①", "cp932"),
    ("BIG5", "中文繁體", "big5"),
    ("GBK", "中文漢字", "gbk"),
    ("UHC", "한국어똠", "cp949"),
    ("GB18030", "中文€\u0080\u00e9😀", "gb18030"),
    ("JOHAB", "갸갹걀", "johab"),
    ("SHIFT_JIS_2004", "日本か\u309a", "shift_jis_2004"),
]


def samples():
    out = []
    for enc, codec in SINGLE_BYTE:
        text = ""
        for b in range(0x80, 0x100):
            try:
                text += bytes([b]).decode(codec)
            except UnicodeDecodeError:
                pass
        out.append((enc, text, text.encode(codec)))
    for enc, text, form in MULTIBYTE:
        out.append((enc, text, form if isinstance(form, bytes) else text.encode(form)))
    return out


def raw_query(conn, sql):
    """A simple query of raw bytes: the messages up to 'Z'."""
    conn.send_message("Q", sql + b"\0")
    return conn.read_until("Z")


def outcome(messages):
    """The rows as lists of bytes; or the first error's SQLSTATE and message."""
    errors = [wire.error_fields(body) for t, body in messages if t == "E"]
    if errors:
        return ("ERROR", errors[0].get("C"), errors[0].get("M"))
    return [wire.row_values(body) for t, body in messages if t == "D"]


def reported_encoding(messages, conn=None):
    """The last client_encoding the server reported in these messages (or at start)."""
    found = None
    if conn is not None:
        for name, value in conn.parameters:
            if name == "client_encoding":
                found = value
    for t, body in messages:
        if t == "S":
            name, value = body[:-1].split(b"\0", 1)
            if name == b"client_encoding":
                found = value.decode()
    return found


def round_trip(conn, enc, text, data, how):
    """The text sent in the client encoding comes back as sent, and the server holds its UTF-8."""
    got = outcome(raw_query(conn, b"SELECT '" + data + b"'::text, encode(convert_to('" + data +
                            b"', 'UTF8'), 'hex'), length('" + data + b"')"))
    want = [[data, text.encode("utf-8").hex().encode(), str(len(text)).encode()]]
    check(got == want, "%s (%s): %r, expected %r" % (enc, how, got, want))


def make_database(srv):
    a = srv.connect()
    got = outcome(raw_query(a, b"CREATE DATABASE " + DB.encode() + b" ENCODING 'UTF8' TEMPLATE template0"))
    a.close()
    return check(got == [], "CREATE DATABASE %s: %r" % (DB, got))


def every_client_encoding_case(srv):
    for enc, text, data in samples():
        c = wire.Connection(srv.port)
        started = c.start(vqmaster_server.USER, DB, (("client_encoding", enc),))
        if check(not any(t == "E" for t, _ in started) and reported_encoding([], c) == enc,
                 "%s at start-up: %r" % (enc, [outcome(started), c.parameters])):
            round_trip(c, enc, text, data, "start-up")
        c.close()

        c = srv.connect(db=DB)
        said = raw_query(c, b"SET client_encoding TO '" + enc.lower().encode() + b"'")
        if check(outcome(said) == [] and reported_encoding(said) == enc,
                 "SET client_encoding TO %s: %r" % (enc.lower(), outcome(said))):
            round_trip(c, enc, text, data, "SET")
        c.close()


def refused_characters_case(srv):
    """Untranslatable characters both ways and invalid bytes; the session goes on."""
    cases = [
        ("LATIN1", b"SELECT convert_from('\\xe282ac', 'UTF8')",
         ("ERROR", "22P05", 'character with byte sequence 0xe2 0x82 0xac in encoding "UTF8" '
                            'has no equivalent in encoding "LATIN1"')),
        ("WIN1252", b"SELECT '\x81'",
         ("ERROR", "22P05", 'character with byte sequence 0x81 in encoding "WIN1252" '
                            'has no equivalent in encoding "UTF8"')),
        ("EUC_JP", b"SELECT '\xc6'",
         ("ERROR", "22021", 'invalid byte sequence for encoding "EUC_JP": 0xc6 0x27')),
        ("GB18030", b"SELECT '\x90\x30\x81'",
         ("ERROR", "22P05", 'character with byte sequence 0x90 0x30 0x81 0x27 in encoding "GB18030" '
                            'has no equivalent in encoding "UTF8"')),
        ("SQL_ASCII", b"SELECT '\xc3'",
         ("ERROR", "22021", 'invalid byte sequence for encoding "UTF8": 0xc3 0x27')),
    ]
    for enc, sql, want in cases:
        c = wire.Connection(srv.port)
        c.start(vqmaster_server.USER, DB, (("client_encoding", enc),))
        got = outcome(raw_query(c, sql))
        check(got == want, "%s: %r gave %r, expected %r" % (enc, sql, got, want))
        got = outcome(raw_query(c, b"SELECT 'still here'"))
        check(got == [[b"still here"]], "%s: the session after the error: %r" % (enc, got))
        c.close()


def terminal_case(srv):
    """vqterm with VQCLIENTENCODING=LATIN1 runs a file written in LATIN1."""
    script = os.path.join(os.path.dirname(srv.dir), "latin1.sql")
    with open(script, "wb") as f:
        f.write(b"SELECT 'caf\xe9 cr\xe8me', encode(convert_to('caf\xe9', 'UTF8'), 'hex');\n")
    env = dict(os.environ, VQCLIENTENCODING="LATIN1")
    env.pop("VQDATABASE", None)
    p = subprocess.run([os.path.join(vqmaster_server.BUILD, "bin", "vqterm"), "-X", "-t", "-q",
                        "-h", "127.0.0.1", "-p", str(srv.port), "-U", vqmaster_server.USER, "-d", DB,
                        "-f", script],
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       env=env, timeout=wire.scaled(60))
    check(p.returncode == 0 and p.stdout == b" caf\xe9 cr\xe8me | 636166c3a9\n\n",
          "vqterm in LATIN1: status %d, %r" % (p.returncode, p.stdout))


def all_cases(srv):
    if make_database(srv):
        every_client_encoding_case(srv)
        refused_characters_case(srv)
        terminal_case(srv)


def main():
    return vqmaster_server.run_on_one_server("client encodings", [all_cases])


if __name__ == "__main__":
    sys.exit(main())
