#!/usr/bin/env bash
# wqcat against the scripted fake server (lib/wq_fake_server.py): the raw
# output of results, rows, errors, notices, notifications, copy data both
# ways and the transaction status, and the exit statuses, compared with
# exact texts.
#
#   tests/cli/wqcat_fake.sh BUILD_DIR
set -u
build=$(cd "${1:?usage: wqcat_fake.sh BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
wqcat="$build/bin/wqcat"
work=$(mktemp -d)
failures=0
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkfifo "$work/port"
python3 "$here/lib/wq_fake_server.py" >"$work/port" &
server_pid=$!
# The port line comes once the server listens; the read blocks until then
# (or ends empty when the server died first).
read -r _ port <"$work/port"
[ -n "$port" ] || { echo "FAIL: fake server did not start" >&2; exit 1; }
conninfo="host=127.0.0.1 port=$port user=alice dbname=db sslmode=disable"

# expect NAME STATUS EXPECTED_OUTPUT STDIN ARGS...
expect() {
  local name=$1 want_status=$2 want=$3 input=$4
  shift 4
  printf '%b' "$input" | "$wqcat" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq "$want_status" ] || fail "$name: status $status, expected $want_status"
  printf '%b' "$want" >"$work/want"
  cmp -s "$work/out" "$work/want" || { fail "$name: output differs"; diff "$work/want" "$work/out" >&2; }
}

expect select 0 'VERSION 90312\nPID 4242\nHOST 127.0.0.1\nSTATUS 2 WQ_ROWS\nCOLUMNS\t?column?\nROW\t1\nCOMMAND SELECT 1\nXACT 0\n' \
  '' -V -x "$conninfo" select1
expect nulls 0 'STATUS 2 WQ_ROWS\nCOLUMNS\ta\tb\nROW\t\\N\t\nCOMMAND SELECT 1\n' '' "$conninfo" nulls
expect multi_error 1 'STATUS 2 WQ_ROWS\nCOLUMNS\tx\nROW\t1\nCOMMAND SELECT 1\nSTATUS 7 WQ_FATAL_ERROR\nERROR:  division by zero\nDETAIL:  the detail\nHINT:  the hint\nCONTEXT:  the context\nXACT 3\n' \
  '' -x "$conninfo" multi_error
expect terse 1 'STATUS 2 WQ_ROWS\nCOLUMNS\tx\nROW\t1\nCOMMAND SELECT 1\nSTATUS 7 WQ_FATAL_ERROR\nERROR:  division by zero\n' \
  '' -e terse "$conninfo" multi_error
expect notice_notify 0 'NOTICE:  hello from the server\nSTATUS 1 WQ_COMMAND_DONE\nCOMMAND DO\nSTATUS 1 WQ_COMMAND_DONE\nCOMMAND LISTEN\nSTATUS 2 WQ_ROWS\nCOLUMNS\t?column?\nROW\t1\nCOMMAND SELECT 1\nNOTIFY chan 4242 payload text\n' \
  '' "$conninfo" notice notify_later select1
expect copy_out 0 'PARAM application_name=\nSTATUS 3 WQ_COPY_OUT\nfirst\nsecond\nSTATUS 1 WQ_COMMAND_DONE\nCOMMAND COPY 2\n' \
  '' -P application_name "$conninfo" copy_out
# the notice comes behind the command's completion, but is read with it
expect copy_in 0 'STATUS 4 WQ_COPY_IN\nNOTICE:  received 1\t2|3\t4|\nSTATUS 1 WQ_COMMAND_DONE\nCOMMAND COPY 2\n' \
  '1\t2\n3\t4\n\\.\n' "$conninfo" copy_in
expect lost 2 'STATUS 7 WQ_FATAL_ERROR\nserver closed the connection unexpectedly\n\tThis probably means the server terminated abnormally\n\tbefore or while processing the request.\n' \
  '' "$conninfo" eof_mid_result
expect stdin_lines 1 'STATUS 2 WQ_ROWS\nCOLUMNS\t?column?\nROW\t1\nCOMMAND SELECT 1\nSTATUS 7 WQ_FATAL_ERROR\nERROR:  unknown canned query "nothing"\n' \
  'select1\nnothing\n' "$conninfo"
expect refused 2 'FATAL:  bad start-up packet\n' '' "$conninfo user=bob"
expect unix_socket 2 'could not connect to "/tmp": only TCP connections are supported\n' '' "host=/tmp"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "wqcat_fake: all checks passed"
