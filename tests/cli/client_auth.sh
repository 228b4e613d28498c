#!/usr/bin/env bash
# End-to-end checks of client authentication over TCP on copies of the
# run's test cluster: the password and md5 exchanges and their failure
# report, a client that goes away instead of answering, access files the
# supervisor refuses at start and on reload, the rules in force across
# edits and reloads of both files, quoted keywords, and the TLS texts.
# The cases are in client_auth.py (a protocol-3 client in lib/wire.py).
#
#   tests/cli/client_auth.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/client_auth.py" "${1:?usage: client_auth.sh BUILD_DIR}"
