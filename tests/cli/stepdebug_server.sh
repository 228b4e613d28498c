#!/usr/bin/env bash
# The debugger plug-in over two connections to one server (the cases are
# in stepdebug_server.py).
#
#   tests/cli/stepdebug_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/stepdebug_server.py" "${1:?usage: stepdebug_server.sh BUILD_DIR}"
