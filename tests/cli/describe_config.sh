#!/usr/bin/env bash
# End-to-end check of the configuration listing ("vortaq --describe-config"):
# run in an empty directory with no data directory in the environment, it
# prints one line of nine tab-separated fields per listed setting, sorted by
# name, and exits 0 with nothing on standard error.
#
#   tests/cli/describe_config.sh BUILD_DIR
#
# Run as root with VQ_TEST_USER set, the listing runs as that user.
set -u

build=$(cd "${1:?usage: describe_config.sh BUILD_DIR}" && pwd) || exit 1
bin="$build/bin/vortaq"
[ -x "$bin" ] || { echo "FAIL: no executable $bin" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty"
chmod 777 "$work/empty"

as_user=()
runbin=$bin
if [ "$(id -u)" -eq 0 ] && [ -n "${VQ_TEST_USER:-}" ]; then
  as_user=(runuser -u "$VQ_TEST_USER" --)
  if ! "${as_user[@]}" test -x "$bin"; then
    mkdir -p "$work/bin"
    cp "$bin" "$work/bin/vortaq"
    chmod -R a+rX "$work/bin"
    runbin="$work/bin/vortaq"
  fi
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

(cd "$work/empty" && env -u VQDATA "${as_user[@]}" "$runbin" --describe-config \
  >"$work/out" 2>"$work/err" </dev/null)
status=$?

[ "$status" -eq 0 ] || fail "exit status $status, expected 0"
[ ! -s "$work/err" ] || fail "unexpected standard error: $(head -3 "$work/err")"

lines=$(wc -l <"$work/out")
[ "$lines" -eq 203 ] || fail "$lines lines, expected 203"

bad=$(awk -F'\t' 'NF != 9 { print NR": "NF" fields" }' "$work/out" | head -3)
[ -z "$bad" ] || fail "lines without nine fields: $bad"

# Names in registry order: ASCII case folded, byte order otherwise.
LC_ALL=C cut -f1 "$work/out" | tr 'A-Z' 'a-z' >"$work/names"
LC_ALL=C sort -c "$work/names" 2>/dev/null || fail "names are not in sorted order"

# expect_line NAME FIELDS2-7: the first seven fields of one setting's line.
expect_line() {
  local name=$1 want=$2 got
  got=$(awk -F'\t' -v n="$name" '$1 == n { print $2"\t"$3"\t"$4"\t"$5"\t"$6"\t"$7 }' "$work/out")
  [ "$got" = "$want" ] || fail "$name: got '$got', expected '$want'"
}

tab=$'\t'
expect_line shared_buffers "vqmaster${tab}Resource Usage / Memory${tab}INTEGER${tab}1024${tab}16${tab}1073741823"
expect_line autovacuum "sighup${tab}Autovacuum${tab}BOOLEAN${tab}TRUE${tab}${tab}"
expect_line seq_page_cost "user${tab}Query Tuning / Planner Cost Constants${tab}REAL${tab}1${tab}0${tab}1.79769e+308"
expect_line search_path "user${tab}Client Connection Defaults / Statement Behavior${tab}STRING${tab}\"\$user\",public${tab}${tab}"
expect_line wal_level "vqmaster${tab}Write-Ahead Log / Settings${tab}ENUM${tab}minimal${tab}${tab}"
expect_line DateStyle "user${tab}Client Connection Defaults / Locale and Formatting${tab}STRING${tab}ISO, MDY${tab}${tab}"
expect_line data_directory "vqmaster${tab}File Locations${tab}STRING${tab}${tab}${tab}"

# Every listed setting has a short description.
nodesc=$(awk -F'\t' '$8 == "" { print $1 }' "$work/out" | head -3)
[ -z "$nodesc" ] || fail "settings without a short description: $nodesc"

# Hidden, unlisted and session-only settings are left out.
for name in is_superuser config_file server_version transaction_isolation \
            zero_damaged_pages debug_assertions application_name seed role; do
  if cut -f1 "$work/out" | grep -qx "$name"; then
    fail "$name is listed"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "describe-config: all checks passed"
