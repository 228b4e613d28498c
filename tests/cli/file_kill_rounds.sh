#!/usr/bin/env bash
# SIGKILL of every server process of a primary while relations are made,
# dropped, truncated and rewritten, transactions prepare, roll back or stay
# open and databases are copied, beside back-to-back checkpoints, with a
# synchronous standby restarted after each crash and promoted at the end:
# acknowledged commits and prepared transactions stay, no file is leaked
# (file_kill_rounds.py; pass --rounds N for a longer run by hand).
#
#   tests/cli/file_kill_rounds.sh BUILD_DIR [--rounds N] [--seconds S]
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/file_kill_rounds.py" "${1:?usage: file_kill_rounds.sh BUILD_DIR [--rounds N]}" "${@:2}"
