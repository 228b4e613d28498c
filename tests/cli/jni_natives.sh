#!/usr/bin/env bash
# The Java native libraries libshmemjni and libdomainjni, loaded by a child
# JVM that calls every native from the small classes of tests/cli/jni; the
# domain lookups against the fake locator and against a fake DNS server.
# The cases are in jni_natives.py.
#
#   tests/cli/jni_natives.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/jni_natives.py" "${1:?usage: jni_natives.sh BUILD_DIR}"
