#!/usr/bin/env bash
# Client encodings on a real server over TCP, on a copy of the run's test
# cluster (the cases are in client_encodings.py).
#
#   tests/cli/client_encodings.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/client_encodings.py" "${1:?usage: client_encodings.sh BUILD_DIR}"
