#!/usr/bin/env bash
# End-to-end checks of the extended query protocol over TCP on a copy of the
# run's test cluster: a driver's conversation, errors that skip to Sync, row
# limits, Bind's checks, Describe, the unnamed statement (also Parsed again),
# the reports of repeated texts and COMMIT through Execute.  The cases are in
# extended_protocol.py.
#
#   tests/cli/extended_protocol.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/extended_protocol.py" "${1:?usage: extended_protocol.sh BUILD_DIR}"
