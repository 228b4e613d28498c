#!/usr/bin/env python3
"""wq_fake_server.py: a scripted server of canned protocol 3.0 messages, for
the client library's tests.  It needs no real server.

Usage: wq_fake_server.py [--auth CODE] [--tls CERT KEY] [--server-version V] [--std-strings on|off]
                         [--refuse SQLSTATE] [--user NAME] [--password TEXT] [--empty-results]
                         [--rows FILE] [--log FILE] [--calls FILE]
Listens on 127.0.0.1 at a free port, prints "PORT <n>" on a line of its own,
then serves every connection in a thread of its own until it is killed.
With --refuse every start-up is answered by a FATAL report of that code.

Start-up: an SSL request is answered 'S' (with --tls, then TLS) or 'N'.
The start-up packet must name user "alice" (or the --user name); the
clear-text and md5 replies are checked against "secret" (or --password).  Authentication with --auth:
  0  ok at once
  3  clear-text password: the reply must be "secret"
  5  md5 with the salt 01 02 03 04: the reply must be, byte for byte,
     "md5" + hex(md5(hex(md5("secret" + "alice")) + salt))
  any other code is sent as it is (the client must refuse it).
A wrong reply gets an ErrorResponse 28P01.

Each query text selects a canned answer (see ANSWERS below); an unknown
text gets an ErrorResponse 42601 naming it (with --empty-results an empty
result of no columns instead, so that a client's catalog queries can be
recorded against any server_version; a COPY gets an empty copy-out, other
statements their command tag); with --rows, a JSON file of
[prefix, [column, ...], [[value, ...], ...]] entries, a query that begins
with a prefix gets those rows (null values are SQL nulls); "startup_settings" answers with
the start-up packet's settings as rows (name, value).  "wait_for_cancel" answers only
once a cancel request with the session's key (4242, 77) arrived on another
connection: then with the 57014 error.  The catalog query of the
large-object calls gets the functions' identifiers, and function calls ('F')
on them work on large objects kept in memory; with --calls each such call
is appended to FILE as a line of the function's name and the byte length of
its last argument.
"""

import hashlib
import json
import socket
import ssl
import struct
import sys
import threading

USER = 'alice'
PASSWORD = 'secret'
SALT = b'\x01\x02\x03\x04'
BACKEND_PID = 4242
BACKEND_KEY = 77
CANCELLED = threading.Event()


def msg(kind, body=b''):
    return kind + struct.pack('!I', len(body) + 4) + body


def cstr(text):
    return text.encode() + b'\0'


def error(code, text, severity='ERROR', extra=()):
    body = b'S' + cstr(severity) + b'C' + cstr(code) + b'M' + cstr(text)
    for letter, value in extra:
        body += letter + cstr(value)
    return msg(b'E', body + b'\0')


def notice(text):
    return msg(b'N', b'S' + cstr('NOTICE') + b'C' + cstr('00000') + b'M' + cstr(text) + b'\0')


def param(name, value):
    return msg(b'S', cstr(name) + cstr(value))


def ready(status=b'I'):
    return msg(b'Z', status)


def row_description(*names):
    body = struct.pack('!h', len(names))
    for name in names:
        body += cstr(name) + struct.pack('!ihihih', 0, 0, 25, -1, -1, 0)
    return msg(b'T', body)


def data_row(*values):
    body = struct.pack('!h', len(values))
    for value in values:
        if value is None:
            body += struct.pack('!i', -1)
        else:
            raw = value.encode()
            body += struct.pack('!i', len(raw)) + raw
    return msg(b'D', body)


def complete(tag):
    return msg(b'C', cstr(tag))


def copy_response(kind, ncols):
    return msg(kind, struct.pack('!bh', 0, ncols) + struct.pack('!h', 0) * ncols)


def notification(pid, channel, payload):
    return msg(b'A', struct.pack('!i', pid) + cstr(channel) + cstr(payload))


# query text -> bytes sent back; None: close the connection after the bytes
ANSWERS = {
    'select1': row_description('?column?') + data_row('1') + complete('SELECT 1') + ready(),
    'nulls': row_description('a', 'b') + data_row(None, '') + complete('SELECT 1') + ready(),
    # a multi-statement text whose second statement fails
    'multi_error': (row_description('x') + data_row('1') + complete('SELECT 1') +
                    error('22012', 'division by zero',
                          extra=((b'D', 'the detail'), (b'H', 'the hint'), (b'W', 'the context'),
                                 (b'F', 'int.cpp'), (b'L', '42'), (b'R', 'int4div'))) +
                    ready(b'E')),
    'notice': notice('hello from the server') + complete('DO') + ready(),
    # a notification follows, sent ahead of the next query's answer (BEFORE_NEXT)
    'notify_later': complete('LISTEN') + ready(),
    'begin': complete('BEGIN') + ready(b'T'),
    'fail_in_block': error('42601', 'syntax error') + ready(b'E'),
    'unknown_type': msg(b'?', b'xyz') + complete('SELECT 0') + ready(),
    'eof_mid_result': row_description('x') + data_row('1'),
    'copy_out': (copy_response(b'H', 1) + msg(b'd', b'first\n') + param('application_name', 'during copy') +
                 msg(b'd', b'') +
                 msg(b'd', b'second\n') + msg(b'c') + complete('COPY 2') + ready()),
    'copy_out_eof': copy_response(b'H', 1) + msg(b'd', b'only\n'),
    'bad_length': b'C' + struct.pack('!I', 2) + ready(),
}
# query text -> bytes sent when the next query arrives, ahead of its answer
BEFORE_NEXT = {'notify_later': notification(4242, 'chan', 'payload text')}
CLOSE_AFTER = {'eof_mid_result', 'copy_out_eof', 'bad_length'}


# the large-object functions by identifier (as the built-in catalog numbers them)
LO_FUNCTIONS = {715: 'lo_create', 952: 'lo_open', 953: 'lo_close', 954: 'loread', 955: 'lowrite',
                956: 'lo_lseek', 964: 'lo_unlink'}
LO_QUERY_PREFIX = 'SELECT p.proname, p.oid FROM vq_catalog.vq_proc p'
LARGE_OBJECTS = {}
LO_LOCK = threading.Lock()


def lo_catalog_answer():
    rows = b''.join(data_row(name, str(oid)) for oid, name in sorted(LO_FUNCTIONS.items()))
    return row_description('proname', 'oid') + rows + complete('SELECT %d' % len(LO_FUNCTIONS)) + ready()


def function_call(body, descriptors):
    """One 'F' message: binary arguments in, a binary answer ('V') out."""
    fn, nformats = struct.unpack('!ih', body[:6])
    pos = 6 + 2 * nformats
    nargs = struct.unpack('!h', body[pos:pos + 2])[0]
    pos += 2
    args = []
    for _ in range(nargs):
        length = struct.unpack('!i', body[pos:pos + 4])[0]
        args.append(body[pos + 4:pos + 4 + length])
        pos += 4 + length
    ints = [struct.unpack('!i', a)[0] if len(a) == 4 else None for a in args]
    name = LO_FUNCTIONS.get(fn)
    with LO_LOCK:
        if name == 'lo_create':
            oid = ints[0] or 5000 + len(LARGE_OBJECTS)
            LARGE_OBJECTS[oid] = bytearray()
            result = struct.pack('!i', oid)
        elif name == 'lo_open' and ints[0] in LARGE_OBJECTS:
            descriptors.append([ints[0], 0])
            result = struct.pack('!i', len(descriptors) - 1)
        elif name == 'lowrite':
            oid, offset = descriptors[ints[0]]
            LARGE_OBJECTS[oid][offset:offset + len(args[1])] = args[1]
            descriptors[ints[0]][1] += len(args[1])
            result = struct.pack('!i', len(args[1]))
        elif name == 'loread':
            oid, offset = descriptors[ints[0]]
            result = bytes(LARGE_OBJECTS[oid][offset:offset + ints[1]])
            descriptors[ints[0]][1] += len(result)
        elif name == 'lo_lseek':
            oid, offset = descriptors[ints[0]]
            base = {0: 0, 1: offset, 2: len(LARGE_OBJECTS[oid])}[ints[2]]
            descriptors[ints[0]][1] = base + ints[1]
            result = struct.pack('!i', base + ints[1])
        elif name == 'lo_close':
            result = struct.pack('!i', 0)
        elif name == 'lo_unlink' and ints[0] in LARGE_OBJECTS:
            del LARGE_OBJECTS[ints[0]]
            result = struct.pack('!i', 1)
        else:
            return error('42704', 'large object or function %d not found' % fn) + ready()
    return msg(b'V', struct.pack('!i', len(result)) + result) + ready()


def describe_call(body):
    """A function call as its name and the byte length of its last argument."""
    fn, nformats = struct.unpack('!ih', body[:6])
    pos = 6 + 2 * nformats
    nargs = struct.unpack('!h', body[pos:pos + 2])[0]
    pos += 2
    length = 0
    for _ in range(nargs):
        length = struct.unpack('!i', body[pos:pos + 4])[0]
        pos += 4 + max(length, 0)
    return '%s %d' % (LO_FUNCTIONS.get(fn, str(fn)), length)


def read_exact(sock, n):
    data = b''
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_message(sock):
    head = read_exact(sock, 5)
    length = struct.unpack('!I', head[1:])[0]
    return head[:1], read_exact(sock, length - 4)


def startup(sock, auth, tls, settings):
    """Answers the SSL request and reads the start-up packet; returns the socket
    to use and the packet's settings."""
    while True:
        length = struct.unpack('!I', read_exact(sock, 4))[0]
        body = read_exact(sock, length - 4)
        code = struct.unpack('!I', body[:4])[0]
        if code == 80877102:
            if struct.unpack('!ii', body[4:12]) == (BACKEND_PID, BACKEND_KEY):
                CANCELLED.set()
            return None, None
        if code == 80877103:
            if tls:
                sock.sendall(b'S')
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(tls[0], tls[1])
                sock = context.wrap_socket(sock, server_side=True)
            else:
                sock.sendall(b'N')
            continue
        break
    fields = body[4:].split(b'\0')
    options = dict(zip(fields[0::2], fields[1::2]))
    if settings['refuse']:
        sock.sendall(error(settings['refuse'], 'the database system is starting up', 'FATAL'))
        return None, None
    if code != 3 << 16 or options.get(b'user') != USER.encode():
        sock.sendall(error('28000', 'bad start-up packet', 'FATAL'))
        return None, None
    if auth == 0:
        pass
    elif auth in (3, 5):
        sock.sendall(msg(b'R', struct.pack('!I', auth) + (SALT if auth == 5 else b'')))
        kind, reply = read_message(sock)
        if auth == 3:
            expected = cstr(PASSWORD)
        else:
            inner = hashlib.md5((PASSWORD + USER).encode()).hexdigest()
            expected = cstr('md5' + hashlib.md5(inner.encode() + SALT).hexdigest())
        if kind != b'p' or reply != expected:
            sock.sendall(error('28P01', 'password authentication failed for user "%s"' % USER, 'FATAL'))
            return None, None
    else:
        sock.sendall(msg(b'R', struct.pack('!I', auth)))
        return None, None
    sock.sendall(msg(b'R', struct.pack('!I', 0)) + param('server_version', settings['version']) +
                 param('standard_conforming_strings', settings['std_strings']) + param('client_encoding', 'UTF8') +
                 param('application_name', '') +
                 msg(b'K', struct.pack('!ii', BACKEND_PID, BACKEND_KEY)) + ready())
    return sock, options


def copy_in(sock):
    """COPY FROM STDIN: counts the bytes of the rows; CopyFail is answered with its reason."""
    sock.sendall(copy_response(b'G', 1))
    received = b''
    while True:
        kind, body = read_message(sock)
        if kind == b'd':
            received += body
        elif kind == b'c':
            sock.sendall(complete('COPY %d' % received.count(b'\n')) +
                         notice('received ' + received.decode(errors='replace').replace('\n', '|')) + ready())
            return
        elif kind == b'f':
            sock.sendall(error('57014', 'COPY from stdin failed: ' + body[:-1].decode()) + ready())
            return


def serve(sock, auth, tls, settings):
    sock, options = startup(sock, auth, tls, settings)
    if sock is None:
        return
    pending = b''
    descriptors = []
    while True:
        kind, body = read_message(sock)
        if kind == b'X':
            return
        if pending:
            sock.sendall(pending)
            pending = b''
        if kind == b'F':
            if settings['calls']:
                with open(settings['calls'], 'a') as f:
                    f.write(describe_call(body) + '\n')
            sock.sendall(function_call(body, descriptors))
            continue
        if kind != b'Q':
            sock.sendall(error('08P01', 'unexpected message %r' % kind) + ready())
            continue
        text = body[:-1].decode()
        if settings['log']:
            with open(settings['log'], 'a') as f:
                f.write(text + '\n;;\n')
        if text == 'copy_in':
            copy_in(sock)
            continue
        if text == 'wait_for_cancel':
            CANCELLED.wait()
            CANCELLED.clear()
            sock.sendall(error('57014', 'canceling statement due to user request') + ready())
            continue
        if text == 'startup_settings':
            rows = b''.join(data_row(k.decode(), v.decode()) for k, v in sorted(options.items()))
            sock.sendall(row_description('name', 'value') + rows + complete('SELECT %d' % len(options)) + ready())
            continue
        if text.startswith(LO_QUERY_PREFIX):
            sock.sendall(lo_catalog_answer())
            continue
        answer = ANSWERS.get(text)
        for prefix, columns, rows in settings['rows']:
            if answer is None and text.startswith(prefix):
                answer = (row_description(*columns) + b''.join(data_row(*row) for row in rows) +
                          complete('SELECT %d' % len(rows)) + ready())
        if answer is None and settings['empty_results']:
            word = text.split(' ', 1)[0].upper()
            if word in STATEMENT_WORDS:
                answer = complete(word) + ready()
            elif word == 'COPY':
                answer = copy_response(b'H', 0) + msg(b'c') + complete('COPY 0') + ready()
            else:
                answer = row_description() + complete('SELECT 0') + ready()
        if answer is None:
            sock.sendall(error('42601', 'unknown canned query "%s"' % text) + ready())
            continue
        sock.sendall(answer)
        pending = BEFORE_NEXT.get(text, b'')
        if text in CLOSE_AFTER:
            return


# Statements that --empty-results answers with a command tag, not an empty result.
STATEMENT_WORDS = ('BEGIN', 'COMMIT', 'SET', 'LOCK', 'DECLARE', 'CLOSE')


def main():
    global USER, PASSWORD
    auth = 0
    tls = None
    settings = {'version': '9.3.12', 'std_strings': 'on', 'refuse': None, 'empty_results': False,
                'rows': [], 'log': None, 'calls': None}
    args = sys.argv[1:]
    while args:
        if args[0] == '--server-version':
            settings['version'] = args[1]
            args = args[2:]
            continue
        if args[0] == '--rows':
            with open(args[1]) as f:
                settings['rows'] = json.load(f)
            args = args[2:]
            continue
        if args[0] in ('--log', '--calls'):
            settings[args[0][2:]] = args[1]
            args = args[2:]
            continue
        if args[0] == '--empty-results':
            settings['empty_results'] = True
            args = args[1:]
            continue
        if args[0] == '--refuse':
            settings['refuse'] = args[1]
            args = args[2:]
            continue
        if args[0] == '--std-strings':
            settings['std_strings'] = args[1]
            args = args[2:]
            continue
        if args[0] in ('--user', '--password'):
            if args[0] == '--user':
                USER = args[1]
            else:
                PASSWORD = args[1]
            args = args[2:]
            continue
        if args[0] == '--auth':
            auth = int(args[1])
            args = args[2:]
        elif args[0] == '--tls':
            tls = (args[1], args[2])
            args = args[3:]
        else:
            sys.exit('usage: wq_fake_server.py [--auth CODE] [--tls CERT KEY]')
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(8)
    print('PORT %d' % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_and_close, args=(conn, auth, tls, settings), daemon=True).start()


def serve_and_close(conn, auth, tls, settings):
    try:
        serve(conn, auth, tls, settings)
    except (EOFError, ConnectionError, ssl.SSLError):
        pass
    finally:
        conn.close()


if __name__ == '__main__':
    main()
