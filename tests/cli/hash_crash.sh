#!/usr/bin/env bash
# Hash indexes through SIGKILL of every server process, on a hot standby
# and after its promotion: start-up completes, the table takes writes and
# answers, REINDEX makes the index usable (the cases are in hash_crash.py).
#
#   tests/cli/hash_crash.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/hash_crash.py" "${1:?usage: hash_crash.sh BUILD_DIR}"
