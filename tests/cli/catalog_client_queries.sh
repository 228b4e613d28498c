#!/usr/bin/env bash
# The catalog queries of vq_dump, vq_dumpall, vqterm's describe commands and
# vq_upgrade against a new cluster; the cases are in catalog_client_queries.py.
#
#   tests/cli/catalog_client_queries.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/catalog_client_queries.py" "${1:?usage: catalog_client_queries.sh BUILD_DIR}"
