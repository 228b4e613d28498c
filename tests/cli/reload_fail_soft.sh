#!/usr/bin/env bash
# A reload never ends the supervisor: access files with lines too long for
# the tokenizer (vq_hba.conf, vq_ident.conf, an @-included list), reloaded by
# SIGHUP, vq_ctl reload and vq_reload_conf() while sessions go on connecting
# over TCP; and what a long access file costs the supervisor and a backend.
# The cases are in reload_fail_soft.py.
#
#   tests/cli/reload_fail_soft.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/reload_fail_soft.py" "${1:?usage: reload_fail_soft.sh BUILD_DIR}"
