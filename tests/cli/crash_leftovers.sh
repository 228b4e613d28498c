#!/usr/bin/env bash
# What a crash may leave behind, each case deterministic: prepared
# transactions beside open ones, committed drops whose removal a checkpoint
# and a kill cut off, a standby restarted after its primary's crash, CREATE
# DATABASE, CREATE TABLESPACE and ALTER DATABASE ... SET TABLESPACE killed;
# no file or directory may stay that no catalog row names
# (crash_leftovers.py).
#
#   tests/cli/crash_leftovers.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/crash_leftovers.py" "${1:?usage: crash_leftovers.sh BUILD_DIR}"
