#!/usr/bin/env bash
# Promotion and standbys that follow a promoted server: a new standby of it
# and a re-pointed one both stream on the new timeline; vq_ctl promote ends
# the standby's wait at once (the cases are in promotion_server.py).
#
#   tests/cli/promotion_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/promotion_server.py" "${1:?usage: promotion_server.sh BUILD_DIR}"
