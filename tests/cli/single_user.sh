#!/usr/bin/env bash
# End-to-end checks of single-user mode over a copy of the test cluster:
# what `vortaq --single` writes for given input and switches, compared with
# the golden files in tests/cli/expected/single_user/.
#
#   tests/cli/single_user.sh BUILD_DIR
#
# Exits non-zero on any mismatch.
set -u

build=$(cd "${1:?usage: single_user.sh BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
golden="$here/expected/single_user"
# shellcheck source=lib/single_user.sh
. "$here/lib/single_user.sh"

# expect_golden NAME INPUT ARGS...: standard output exactly the golden file
# NAME.out, nothing on standard error, status 0.
expect_golden() {
  local name=$1 input=$2
  shift 2
  printf '%b' "$input" >"$work/in"
  single "$@"
  [ "$status" -eq 0 ] || fail "$name: status $status, expected 0: $(head -3 "$work/err")"
  cmp -s "$work/out" "$golden/$name.out" || {
    fail "$name: standard output differs from $name.out"
    diff "$golden/$name.out" "$work/out" | head -12 >&2
  }
  [ ! -s "$work/err" ] || fail "$name: unexpected standard error: $(head -3 "$work/err")"
}

# expect_refused NAME TEXT ARGS...: status 1, TEXT on standard error,
# nothing on standard output (the banner comes after the switches).
expect_refused() {
  local name=$1 text=$2
  shift 2
  printf 'SELECT 1;\n' >"$work/in"
  single "$@"
  [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
  grep -qF -- "$text" "$work/err" || fail "$name: expected \"$text\" on standard error, got: $(head -3 "$work/err")"
  [ ! -s "$work/out" ] || fail "$name: unexpected standard output: $(head -3 "$work/out")"
}

# Input and switches of each golden case.
expect_golden select_1 'SELECT 1;\n' -D "$cluster" template1
expect_golden arithmetic "SELECT 2 + 3 * 4 AS n, 'a' || 'b' AS t;\n" -D "$cluster" template1
expect_golden vq_class "SELECT relname FROM vq_class WHERE relname = 'vq_type';\n" -D "$cluster" template1
# A backslash at the end of a line joins the next line to it.
expect_golden backslash_join 'SELECT \\\n1;\n' -E -D "$cluster" template1
# A line longer than the input buffer (4096 bytes, in which it ends with the
# backslash), joined to the next line that the buffer's refill brings.
long_text=$(printf 'a%.0s' $(seq 4080))
expect_golden long_line "SELECT length('$long_text\\\\\nbbbb');\nSELECT 2;\n" -D "$cluster" template1
# The last line has no newline: it is not run.
expect_golden end_mid_line 'SELECT 1;\nSELECT 2;' -D "$cluster" template1
expect_golden empty_input '' -D "$cluster" template1
# -j: the whole input is one command.
expect_golden whole_input 'SELECT 1;\nSELECT 2;\n' -j -D "$cluster" template1
expect_golden echo 'SELECT 1;\n' -E -D "$cluster" template1
# The database name defaults to the user's; switches may follow -D.
expect_golden trusted_switches 'SELECT 1;\n' -D "$cluster" -C -T -n -c work_mem=64 template1
# A standalone server leaves a dictionary's options to the template's
# check at first use: the Ispell files need not be in place yet.
expect_golden ts_dictionary_unchecked "CREATE TEXT SEARCH DICTIONARY tsd_later (TEMPLATE = ispell, \
DictFile = vq_not_there_yet, AffFile = vq_not_there_yet);\nSELECT dictinitoption FROM vq_ts_dict \
WHERE dictname = 'tsd_later';\n" -D "$cluster" template1

expect_refused "-c without a value" "-c work_mem requires a value" -D "$cluster" -c work_mem template1
expect_refused "--name without a value" "--work_mem requires a value" -D "$cluster" --work_mem template1
expect_refused "-o" "invalid command-line argument: -o" -D "$cluster" -o x template1
expect_refused "-f with an unknown letter" "invalid command-line argument: -f" -D "$cluster" -f q template1
expect_refused "-t with an unknown value" "invalid command-line argument: -t" -D "$cluster" -t xy template1
expect_refused "an argument after the database" "invalid command-line argument: other" -D "$cluster" template1 other
expect_refused "a database that does not exist" "database \"nosuchdb\" does not exist" -D "$cluster" nosuchdb
# Switches are set before any transaction, where no role can be looked up.
expect_refused "session_authorization as a switch" \
  "invalid value for parameter \"session_authorization\": \"vqsuper\"" -D "$cluster" -c session_authorization=vqsuper template1

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "single-user mode: all checks passed"
