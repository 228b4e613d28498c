#!/usr/bin/env bash
# Random small schemas and queries (joins on nullable keys, NOT over
# index searches, UNION ALL over inheritance, record fields, ANALYZE of
# expression indexes across column type changes) checked by oracles that
# need no other database: the same rows under flipped planner settings and
# fences, WHERE p split into p, NOT p and p IS NULL, answers and statistics
# that follow from the data (the cases are in query_oracle.py).  The seed
# and the case count are fixed; a longer run by hand takes --seed and
# --cases after the build directory.
#
#   tests/cli/query_oracle.sh BUILD_DIR [--seed N] [--cases N]
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/query_oracle.py" "${1:?usage: query_oracle.sh BUILD_DIR}" "${@:2}"
