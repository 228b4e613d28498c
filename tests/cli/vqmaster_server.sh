#!/usr/bin/env bash
# End-to-end checks of the server over TCP on copies of the run's test
# cluster: start-up packets, sessions, cancel requests, reloads, crashes and
# restarts, the connection limit, a port in use, the three shutdowns, a
# plug-in's background workers and a reload reaching every process.
# The cases are in vqmaster_server.py (a protocol-3 client in lib/wire.py).
#
#   tests/cli/vqmaster_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vqmaster_server.py" "${1:?usage: vqmaster_server.sh BUILD_DIR}"
