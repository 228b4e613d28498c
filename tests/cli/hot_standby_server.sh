#!/usr/bin/env bash
# A hot standby made from a base backup of a primary, both real servers
# over TCP: read-only sessions beside replay, fed from the archive and by
# streaming, recovery conflicts, promotion and crashes of either side (the
# cases are in hot_standby_server.py).
#
#   tests/cli/hot_standby_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/hot_standby_server.py" "${1:?usage: hot_standby_server.sh BUILD_DIR}"
