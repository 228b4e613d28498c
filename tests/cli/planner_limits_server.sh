#!/usr/bin/env bash
# Long and deep statements (join chains, nests of subqueries and views,
# nested sub-selects, long IN lists) on a real server over TCP, on a copy
# of the run's test cluster (the cases are in planner_limits_server.py).
#
#   tests/cli/planner_limits_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/planner_limits_server.py" "${1:?usage: planner_limits_server.sh BUILD_DIR}"
