#!/usr/bin/env bash
# Serializable isolation on real servers over TCP, on copies of the run's
# test cluster: failing and passing schedules, deferrable transactions, a
# prepared transaction across a crash, dying sessions and the record pool
# (the cases are in serializable_server.py).
#
#   tests/cli/serializable_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/serializable_server.py" "${1:?usage: serializable_server.sh BUILD_DIR}"
