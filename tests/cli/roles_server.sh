#!/usr/bin/env bash
# Roles, passwords and md5 logins on a real server over TCP, on a copy of
# the run's test cluster (the cases are in roles_server.py).
#
#   tests/cli/roles_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/roles_server.py" "${1:?usage: roles_server.sh BUILD_DIR}"
