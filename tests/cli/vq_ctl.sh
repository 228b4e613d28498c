#!/usr/bin/env bash
# End-to-end checks of the server control program vq_ctl: its command lines
# without a server (against lock files and stand-in processes), and start,
# status, reload, stop and restart of a real server on a copy of the run's
# test cluster.  The cases are in vq_ctl.py.
#
#   tests/cli/vq_ctl.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_ctl.py" "${1:?usage: vq_ctl.sh BUILD_DIR}"
