#!/usr/bin/env bash
# A new user's whole session on a fresh cluster: schema, dump and restore,
# a streaming standby, and an upgrade into a new cluster (the steps are in
# new_user_session.py).
#
#   tests/cli/new_user_session.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/new_user_session.py" "${1:?usage: new_user_session.sh BUILD_DIR}"
