#!/usr/bin/env bash
# The WAL receiver's module (libwqwalreceiver.so) runs inside the server and
# hands memory to it (the timeline history file's name and content): its
# allocation routines must be the server's.  The module defines none of the
# client allocator's routines (the names common/fe_memutils.h declares), and
# each allocation routine it calls is undefined in it and exported by the
# server program, which resolves it when the module is loaded.
#
#   tests/cli/walreceiver_symbols.sh BUILD_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:?usage: walreceiver_symbols.sh BUILD_DIR}
module="$build/lib/vortaq/libwqwalreceiver.so"
server="$build/bin/vortaq"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for f in "$module" "$server"; do
  [ -f "$f" ] || { echo "FAIL: $f is not built" >&2; exit 1; }
done

# The client allocator's routines, as its header declares them, and the
# server's out-of-line front ends of the same family.
client=$(sed -nE 's/^extern [^(]*[ *]([a-z_0-9]+)\(.*/\1/p' "$top/src/include/common/fe_memutils.h" | sort -u)
[ -n "$client" ] || { echo "FAIL: no routine read from common/fe_memutils.h" >&2; exit 1; }
family=$(printf '%s\n' $client palloc0_any_size | sort -u)

# Function names (demangled, without their parameters) of a symbol listing.
names() { sed -E 's/^ *[0-9a-f]* *[A-Za-z] //; s/\(.*//' | sort -u; }

defined=$(nm -C --defined-only "$module" | names)
undefined=$(nm -C -u "$module" | names)
exported=$(nm -DC --defined-only "$server" | names)

# The server's own inline routines of utils/palloc.h (palloc, palloc0,
# pfree, ...) are server code: a build that does not inline them (the
# sanitizer build) leaves a local copy of each in the module, which calls
# the server's context routines like the inlined code does.
inline=$(awk '/^(static )?inline/ { getline n; if (match(n, /^[a-z_0-9]+\(/)) print substr(n, 1, RLENGTH - 1) }' \
  "$top/src/include/utils/palloc.h" | sort -u)
[ -n "$inline" ] || { echo "FAIL: no inline routine read from utils/palloc.h" >&2; exit 1; }
own=$(comm -12 <(printf '%s\n' "$family") <(printf '%s\n' "$defined") | comm -23 - <(printf '%s\n' "$inline"))
[ -z "$own" ] && echo "the module defines no allocation routine" ||
  fail "the module has its own copies of:" $own

called=$(comm -12 <(printf '%s\n' "$family") <(printf '%s\n' "$undefined"))
[ -n "$called" ] && echo "allocation routines the module takes from the server:" $called ||
  fail "the module calls no allocation routine of the server (its history file's name is a pstrdup)"
for name in $called; do
  grep -qxF "$name" <<<"$exported" || fail "$name is undefined in the module and not exported by the server"
done

[ $failures -eq 0 ] || exit 1
echo "walreceiver module symbol checks passed"
