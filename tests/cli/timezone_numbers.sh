#!/usr/bin/env bash
# SET TimeZone with a number: a text that reads as a number (exponent
# included) is hours east of UT; a number too large for any zone is refused
# with the detail "UTC timezone offset is out of range."; a text that is no
# number is a zone name.  One single-user session over a copy of the test
# cluster; each case is a value and either the setting SHOW then gives or
# the detail of the refusal.
#
#   tests/cli/timezone_numbers.sh BUILD_DIR
set -u

build=$(cd "${1:?usage: timezone_numbers.sh BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/single_user.sh
. "$here/lib/single_user.sh"

out_of_range="DETAIL:  UTC timezone offset is out of range."
# value|expected (shown value, or the refusal's detail)
cases=(
  "1e1|10:00:00"
  "'-2.5E-1'|-00:15:00"
  "'+5.5'|05:30:00"
  "'.5e+1'|05:00:00"
  "1e10|$out_of_range"
  "1e300|$out_of_range"
  "1e400|$out_of_range"
  "'1e'|1E"
)

: >"$work/in"
for c in "${cases[@]}"; do
  printf 'SET TimeZone = %s;\nSHOW TimeZone;\n' "${c%%|*}" >>"$work/in"
done
single -D "$cluster" template1
[ "$status" -eq 0 ] || fail "status $status: $(head -3 "$work/err")"

# After a refusal SHOW gives the value before it: only the detail counts there.
shown=$(grep -o 'TimeZone = "[^"]*"' "$work/out" | sed 's/^TimeZone = "\(.*\)"$/\1/')
details=$(grep '^DETAIL' "$work/err")
i=0
for c in "${cases[@]}"; do
  i=$((i + 1))
  value=${c%%|*}
  want=${c#*|}
  got=$(sed -n "${i}p" <<<"$shown")
  if [ "$want" = "$out_of_range" ]; then
    refusal=$(grep -A1 "^ERROR:  invalid value for parameter \"TimeZone\": \"${value//\'/}\"" "$work/err" | sed -n 2p)
    [ "$refusal" = "$want" ] || fail "$value: expected the refusal with \"$want\", got \"$refusal\""
  else
    [ "$got" = "$want" ] || fail "$value: SHOW gave \"$got\", expected \"$want\""
  fi
done
[ "$(grep -c . <<<"$details")" -eq 3 ] || fail "expected three refusals, got: $details"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "timezone numbers: ${#cases[@]} cases"
