#!/bin/bash
# vq_dump end to end: round trips through vqterm and vq_restore, snapshots.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_dump_roundtrip.py" "$1"
