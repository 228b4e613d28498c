#!/usr/bin/env bash
# The account configuration utility as a program over the fake computer
# (the cases are in runasconf.py).
#
#   tests/cli/runasconf.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/runasconf.py" "${1:?usage: runasconf.sh BUILD_DIR}"
