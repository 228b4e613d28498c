#!/usr/bin/env bash
# SIGKILL of every server process while indexes of every method are made,
# filled and split and tables with indexes are truncated where they were
# filled, rounds at each wal_level: the cluster starts, acknowledged rows
# stay, tables take inserts, no file is leaked (index_kill_rounds.py; pass
# --rounds N for a longer run by hand).
#
#   tests/cli/index_kill_rounds.sh BUILD_DIR [--rounds N] [--seconds S]
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/index_kill_rounds.py" "${1:?usage: index_kill_rounds.sh BUILD_DIR [--rounds N]}" "${@:2}"
