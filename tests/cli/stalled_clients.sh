#!/usr/bin/env bash
# End-to-end checks of sessions whose client stalls, over TCP and TLS on a
# copy of the run's test cluster: a backend sending to a client that stopped
# reading, and one waiting in COPY FROM STDIN, each ended by
# vq_terminate_backend in time with its locks released; a cancel ends the
# COPY.  The cases are in stalled_clients.py.
#
#   tests/cli/stalled_clients.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/stalled_clients.py" "${1:?usage: stalled_clients.sh BUILD_DIR}"
