#!/usr/bin/env bash
# A streaming standby made from a base backup of a primary, both real
# servers over TCP: streaming, crashes of either side, promotion and
# synchronous commits (the cases are in standby_server.py).
#
#   tests/cli/standby_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/standby_server.py" "${1:?usage: standby_server.sh BUILD_DIR}"
