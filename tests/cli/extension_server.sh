#!/usr/bin/env bash
# Extensions on a real server over TCP: the control files and scripts of
# an installation of the test's own, and crashes by SIGKILL around CREATE
# EXTENSION (the cases are in extension_server.py).
#
#   tests/cli/extension_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/extension_server.py" "${1:?usage: extension_server.sh BUILD_DIR}"
