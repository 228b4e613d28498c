#!/usr/bin/env bash
# End-to-end checks of the cluster initialiser vq_mkcluster:
#   - its answers that need no cluster: the version, the refusal of root,
#     bad command lines, a directory that is not empty, a share directory
#     without the bootstrap script;
#   - its own work, against a stand-in server program beside a copy of it
#     that records the command line, environment and standard input it was
#     started with: the directory tree, version and configuration files and
#     their modes, the script with its placeholders filled in, the server's
#     arguments, the statements of the single-user runs (the superuser's
#     password from --pwfile or -W, template0, the database "vortaq"), and
#     the clean-up after a failed run;
#   - a whole cluster made with the real server: the files of the bootstrap
#     run (control file, WAL segment, the first pages of the transaction
#     logs, the relation maps, one file per relation of the script), a check
#     run of the server on it, the databases and the stored password that
#     the single-user runs left, and a damaged script that leaves nothing.
#
#   tests/cli/mkcluster.sh BUILD_DIR
#
# Run as root, it checks the refusal and runs everything else as
# VQ_TEST_USER (skipped when that is unset).  Exits non-zero on any mismatch.
set -u

build=$(cd "${1:?usage: mkcluster.sh BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
mkc="$build/bin/vq_mkcluster"
server="$build/bin/vortaq"
share="$build/share/vortaq"
[ -x "$mkc" ] || { echo "FAIL: no executable $mkc" >&2; exit 1; }
[ -x "$server" ] || { echo "FAIL: no executable $server" >&2; exit 1; }

# shellcheck source=lib/cases.sh
. "$here/lib/cases.sh"      # $work, removed at exit, and the failure count
chmod 755 "$work"

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

as_user=()      # prefix that runs a command as the unprivileged user, if any

# run PROGRAM ARGS...: runs it (through $as_user) with stdout and stderr in
# $work/out and $work/err and its status in $status.
run() {
  "${as_user[@]}" env -u VQDATA "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
}

# run_input INPUT PROGRAM ARGS...: like run, with INPUT on standard input and
# no controlling terminal (so that a prompt reads standard input).
run_input() {
  local input=$1
  shift
  printf '%s' "$input" | "${as_user[@]}" setsid -w env -u VQDATA "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# expect_failure DESC TEXT PROGRAM ARGS...: status 1 and TEXT on stderr.
expect_failure() {
  local desc=$1 text=$2
  shift 2
  run "$@"
  [ "$status" -eq 1 ] || fail "$desc: status $status, expected 1"
  grep -qF -- "$text" "$work/err" || fail "$desc: expected \"$text\" on standard error, got: $(head -3 "$work/err")"
}

# expect_absent DESC PATH: the path does not exist.
expect_absent() {
  [ ! -e "$2" ] || fail "$1: $2 exists"
}

printf 'vq_mkcluster (Vortaq) 9.3.12\n' >"$work/version.out"

version_cases() {
  local who=$1
  for opt in -V --version; do
    run "$mkc" "$opt"
    [ "$status" -eq 0 ] || fail "$who $opt: status $status"
    cmp -s "$work/out" "$work/version.out" || fail "$who $opt: output $(head -2 "$work/out")"
    [ ! -s "$work/err" ] || fail "$who $opt: unexpected standard error"
  done
  run "$mkc" --help
  [ "$status" -eq 0 ] && grep -q -- "--sync-only" "$work/out" || fail "$who --help: status $status or no option list"
}

# ---- the answers that need no cluster --------------------------------------

command_line_cases() {
  local d=$scratch/cmdline
  expect_failure "unknown option" 'Try "vq_mkcluster --help" for more information.' "$mkc" --bogus -D "$d"
  expect_absent "unknown option" "$d"
  expect_failure "missing option argument" 'Try "vq_mkcluster --help"' "$mkc" -D
  expect_failure "two directories" 'too many command-line arguments (first is "b")' "$mkc" a b
  expect_failure "-D and an argument" 'the data directory is given twice' "$mkc" -D a b
  expect_failure "no directory" 'no data directory given' "$mkc" --nosync
  expect_failure "bad encoding" '"NOSUCH" is not a valid server encoding name' "$mkc" -D "$d" -E NOSUCH
  expect_failure "client-only encoding" '"SJIS" is not a valid server encoding name' "$mkc" -D "$d" -E SJIS
  expect_failure "bad locale" 'invalid locale name "xx_NOWHERE.bogus"' "$mkc" -D "$d" --locale=xx_NOWHERE.bogus
  expect_failure "no-locale with a locale" '--no-locale cannot be combined' "$mkc" -D "$d" --no-locale --lc-ctype=C
  expect_failure "empty superuser" 'the superuser name must not be empty' "$mkc" -D "$d" -U ''
  expect_failure "long superuser" 'is too long (at most 63 bytes)' "$mkc" -D "$d" -U "$(printf 'u%.0s' {1..64})"
  expect_absent "refused command lines" "$d"

  "${as_user[@]}" mkdir "$scratch/full" && "${as_user[@]}" touch "$scratch/full/keep"
  expect_failure "non-empty directory" "directory \"$scratch/full\" exists but is not empty" "$mkc" -D "$scratch/full"
  [ -f "$scratch/full/keep" ] && [ "$(ls -A "$scratch/full")" = keep ] || fail "non-empty directory: its contents changed"
  "${as_user[@]}" mkdir "$scratch/noscript"
  expect_failure "share directory without the script" "$scratch/noscript/vq_bootstrap.script" \
    "$mkc" -D "$d" -L "$scratch/noscript"
  expect_absent "share directory without the script" "$d"
  "${as_user[@]}" mkdir "$scratch/noviews"
  cp "$share/vq_bootstrap.script" "$scratch/noviews/" && chmod a+r "$scratch/noviews/vq_bootstrap.script"
  expect_failure "share directory without the system views" "$scratch/noviews/system_views.sql" \
    "$mkc" -D "$d" -L "$scratch/noviews"
  expect_absent "share directory without the system views" "$d"
  expect_failure "--sync-only on nothing" 'is not an existing directory' "$mkc" --sync-only "$scratch/none"
}

# ---- vq_mkcluster's own work, against a stand-in server ---------------------

# A copy of the program with a stand-in "vortaq" beside it and a share
# directory with a small script, in the layout of an installation.
make_fake_installation() {
  fake=$scratch/fake
  rec=$scratch/rec
  mkdir -p "$fake/bin" "$fake/share/vortaq" "$rec"
  cp "$mkc" "$fake/bin/vq_mkcluster"
  cat >"$fake/bin/vortaq" <<EOF
#!/bin/sh
# Answers -V like the server; a bootstrap run records what it was given
# and what it found in the data directory, then exits with the status in
# $rec/status (0 when that file is absent).  A single-user run appends its
# arguments and input to $rec/single.args and $rec/single.stdin, answers
# the read-back of template0's OID with the value in $rec/oid (12345 when
# absent; nothing when it holds "none"), and exits with the status in
# $rec/single.status (0 when absent).
case "\$1" in -V|--version) echo "\$(cat "$rec/version" 2>/dev/null || echo 'vortaq (Vortaq) 9.3.12')"; exit 0;; esac
if [ "\$1" = --single ]; then
  printf '%s\n' "\$@" >>"$rec/single.args"
  env | grep -E '^LC_(ALL|COLLATE|CTYPE)=' | sort >"$rec/single.env"
  in=\$(cat)
  printf '%s\n' "\$in" >>"$rec/single.stdin"
  oid=\$(cat "$rec/oid" 2>/dev/null || echo 12345)
  case "\$in" in *vq_template0_oid*) [ "\$oid" = none ] || printf '\\t 1: vq_template0_oid = "%s"\\t(typeid = 26)\\n' "\$oid";; esac
  exit "\$(cat "$rec/single.status" 2>/dev/null || echo 0)"
fi
printf '%s\n' "\$@" >"$rec/args"
env | grep -E '^LC_(ALL|COLLATE|CTYPE)=' | sort >"$rec/env"
cat >"$rec/stdin"
dir=
while [ \$# -gt 0 ]; do [ "\$1" = -D ] && dir=\$2; shift; done
( cd "\$dir" && find . | sort ) >"$rec/found"
exit "\$(cat "$rec/status" 2>/dev/null || echo 0)"
EOF
  chmod 755 "$fake/bin/vortaq"
  cat >"$fake/share/vortaq/vq_bootstrap.script" <<'EOF'
# a comment line keeps VQ_SUPERUSER_NAME
create vq_authid 1260 shared_relation ( rolname = name , rolsuper = bool )
insert OID = 10 ( VQ_SUPERUSER_NAME t )
insert OID = 1 ( template1 VQ_ENCODING VQ_LC_COLLATE VQ_LC_CTYPE "VQ_ENCODING" VQ_ENCODINGX X_VQ_ENCODING )
EOF
  # The system views: comment and blank lines go, a statement's lines are joined.
  cat >"$fake/share/vortaq/system_views.sql" <<'EOF'
-- a comment line
CREATE VIEW v AS
    SELECT 1 AS one;

  -- an indented comment
GRANT SELECT ON v TO public;
EOF
  chmod -R a+rX "$fake"
  chmod 777 "$rec"
}

# The script as the stand-in must receive it: expected_script USER ENC COLLATE CTYPE
expected_script() {
  printf '# a comment line keeps VQ_SUPERUSER_NAME\n'
  printf 'create vq_authid 1260 shared_relation ( rolname = name , rolsuper = bool )\n'
  printf 'insert OID = 10 ( %s t )\n' "$1"
  printf 'insert OID = 1 ( template1 %s %s %s "VQ_ENCODING" VQ_ENCODINGX X_VQ_ENCODING )\n' "$2" "$3" "$4"
}

# The stored form of a password: stored_password PASSWORD USER
stored_password() {
  printf 'md5%s' "$(printf '%s%s' "$1" "$2" | md5sum | cut -c1-32)"
}

# What the two single-user runs must be given:
#   expected_single_args DIR SYNCFLAG      (SYNCFLAG -F or empty)
#   expected_single_stdin STORED OID       (STORED empty: no password)
expected_single_args() {
  local run
  for run in 1 2; do
    # shellcheck disable=SC2086
    printf '%s\n' --single -O -c exit_on_error=true $2 -D "$1" template1
  done
}
expected_single_stdin() {
  # The privileges of every role come first, then the system views.
  printf 'GRANT USAGE ON SCHEMA vq_catalog TO PUBLIC;\nGRANT CREATE, USAGE ON SCHEMA public TO PUBLIC;\n'
  printf 'GRANT SELECT ON ALL TABLES IN SCHEMA vq_catalog TO PUBLIC;\n'
  printf 'REVOKE ALL ON vq_authid, vq_user_mapping, vq_statistic, vq_largeobject FROM PUBLIC;\n'
  printf 'CREATE VIEW v AS SELECT 1 AS one;\nGRANT SELECT ON v TO public;\n'
  # PL/vqSQL's template row and the language made from it, before template0 is copied
  printf "INSERT INTO vq_pltemplate VALUES ('plvqsql', true, true, 'plvqsql_call_handler', "
  printf "'plvqsql_inline_handler', 'plvqsql_validator', '\$libdir/plvqsql', NULL);\nCREATE LANGUAGE plvqsql;\n"
  [ -z "$1" ] || printf "UPDATE vq_authid SET rolpassword = '%s' WHERE oid = 10;\n" "$1"
  printf 'VACUUM FREEZE;\nCREATE DATABASE template0;\n'
  printf "UPDATE vq_database SET datistemplate = true, datallowconn = false WHERE datname = 'template0';\n"
  printf "SELECT oid AS vq_template0_oid FROM vq_database WHERE datname = 'template0';\n"
  printf 'UPDATE vq_database SET datlastsysoid = %s;\nCREATE DATABASE vortaq;\n' "$2"
}

# check_single DESC DIR SYNCFLAG STORED OID: the recorded single-user runs.
check_single() {
  expected_single_args "$2" "$3" | cmp -s - "$rec/single.args" ||
    fail "$1: single-user arguments $(tr '\n' ' ' <"$rec/single.args" 2>/dev/null)"
  expected_single_stdin "$4" "$5" | cmp -s - "$rec/single.stdin" || {
    fail "$1: the statements the single-user runs read differ"
    expected_single_stdin "$4" "$5" | diff - "$rec/single.stdin" | head -6 >&2
  }
}

cluster_dirs="base base/1 global vq_clog vq_multixact vq_multixact/members vq_multixact/offsets vq_notify vq_serial vq_snapshots vq_stat vq_stat_tmp vq_subtrans vq_tblspc vq_twophase vq_xlog vq_xlog/archive_status"
cluster_files="VQ_VERSION base/1/VQ_VERSION vortaq.conf vq_hba.conf vq_ident.conf"

# check_tree DESC DIR: what vq_mkcluster writes itself, with its modes.
check_tree() {
  local desc=$1 d=$2 x
  [ "$(stat -c %a "$d")" = 700 ] || fail "$desc: data directory mode $(stat -c %a "$d")"
  for x in $cluster_dirs; do
    [ -d "$d/$x" ] || { fail "$desc: no directory $x"; continue; }
    [ "$(stat -c %a "$d/$x")" = 700 ] || fail "$desc: $x mode $(stat -c %a "$d/$x")"
  done
  for x in $cluster_files; do
    [ -f "$d/$x" ] || { fail "$desc: no file $x"; continue; }
    [ "$(stat -c %a "$d/$x")" = 600 ] || fail "$desc: $x mode $(stat -c %a "$d/$x")"
  done
  for x in VQ_VERSION base/1/VQ_VERSION; do
    [ "$(od -An -c "$d/$x" | tr -d ' ')" = '9.3\n' ] || fail "$desc: $x is not \"9.3\\n\""
  done
  # The access file admits the loopback addresses and nothing else.
  grep -v '^#' "$d/vq_hba.conf" | grep -v '^[[:space:]]*$' >"$work/hba.lines"
  printf 'host all all 127.0.0.1/32 trust\nhost all all ::1/128 trust\n' | cmp -s - "$work/hba.lines" ||
    fail "$desc: vq_hba.conf rules: $(tr '\n' '|' <"$work/hba.lines")"
  grep -v '^#' "$d/vq_ident.conf" | grep -q '[^[:space:]]' && fail "$desc: vq_ident.conf has entries"
  grep -qi 'password *=' "$d/vortaq.conf" && fail "$desc: vortaq.conf sets a password"
}

fake_cases() {
  make_fake_installation
  local fmk="$fake/bin/vq_mkcluster" d args

  # Table: description | options | expected server arguments before -D | encoding | collate | ctype | user
  while IFS='|' read -r desc opts wantargs enc coll ctype user; do
    d=$scratch/c-${desc// /-}
    rm -f "$rec/args" "$rec/stdin" "$rec/env" "$rec/found" "$rec/single.args" "$rec/single.stdin"
    # shellcheck disable=SC2086
    eval "run \"\$fmk\" -D \"\$d\" $opts"
    [ "$status" -eq 0 ] || { fail "$desc: status $status: $(head -3 "$work/err")"; continue; }
    printf '%s\n' --boot $wantargs -D "$d" | cmp -s - "$rec/args" ||
      fail "$desc: server arguments $(tr '\n' ' ' <"$rec/args")"
    expected_script "$user" "$enc" "$coll" "$ctype" | cmp -s - "$rec/stdin" || {
      fail "$desc: the script the server read differs"
      expected_script "$user" "$enc" "$coll" "$ctype" | diff - "$rec/stdin" | head -6 >&2
    }
    coll=${coll#\"}; ctype=${ctype#\"}
    printf 'LC_COLLATE=%s\nLC_CTYPE=%s\n' "${coll%\"}" "${ctype%\"}" | cmp -s - "$rec/env" ||
      fail "$desc: server environment $(tr '\n' ' ' <"$rec/env")"
    # The server must find the version and configuration files when it starts.
    for x in ./VQ_VERSION ./vortaq.conf ./vq_xlog/archive_status; do
      grep -qxF "$x" "$rec/found" || fail "$desc: $x missing when the server started"
    done
    case "$wantargs" in *-F*) sync=-F ;; *) sync= ;; esac
    check_single "$desc" "$d" "$sync" "" 12345
    check_tree "$desc" "$d"
    grep -qF "Success." "$work/out" || fail "$desc: no success message"
  done <<EOF
no locale|--no-locale --nosync|-x1 -F|0|"C"|"C"|"$test_user"
quoted superuser, encoding|-U 'sup"er\\x' -E UTF8 --locale=C -k|-x1 -k|6|"C"|"C"|"sup\"er\\\\x"
locale of its own|--lc-collate=C.UTF-8 --lc-ctype=C --nosync -E LATIN1 -U vqsuper|-x1 -F|8|"C.UTF-8"|"C"|"vqsuper"
encoding from the locale|--locale=C.UTF-8 --nosync -U vqsuper|-x1 -F|6|"C.UTF-8"|"C.UTF-8"|"vqsuper"
EOF

  password_cases
  single_user_failure_cases

  # A locale of one encoding does not take another.
  expect_failure "mismatched encoding" 'encoding "LATIN1" does not match locale "C.UTF-8"' \
    "$fmk" -D "$scratch/mismatch" --locale=C.UTF-8 -E LATIN1
  expect_absent "mismatched encoding" "$scratch/mismatch"

  # An existing empty directory is taken; --sync-only flushes a finished tree.
  "${as_user[@]}" mkdir -m 755 "$scratch/empty"
  run "$fmk" --nosync --no-locale "$scratch/empty"
  [ "$status" -eq 0 ] || fail "existing empty directory: status $status: $(head -3 "$work/err")"
  check_tree "existing empty directory" "$scratch/empty"
  run "$fmk" --sync-only "$scratch/empty"
  [ "$status" -eq 0 ] && [ ! -s "$work/err" ] || fail "--sync-only: status $status: $(head -3 "$work/err")"

  # A failed bootstrap run removes what was created, unless --noclean.
  echo 3 >"$rec/status"
  expect_failure "failed run, new directory" "removing the data directory \"$scratch/new/sub\"" \
    "$fmk" --no-locale -D "$scratch/new/sub"
  expect_absent "failed run, new directory" "$scratch/new/sub"
  "${as_user[@]}" mkdir "$scratch/taken"
  expect_failure "failed run, existing directory" "removing the contents of the data directory" \
    "$fmk" --no-locale -D "$scratch/taken"
  [ -d "$scratch/taken" ] && [ -z "$(ls -A "$scratch/taken")" ] || fail "failed run, existing directory: not left empty"
  expect_failure "failed run, --noclean" "is left as it is (--noclean)" \
    "$fmk" --no-locale --noclean -D "$scratch/kept"
  check_tree "failed run, --noclean" "$scratch/kept"
  # The server reads the configuration file as written.
  run "$server" -C listen_addresses -D "$scratch/kept"
  [ "$status" -eq 0 ] && [ "$(cat "$work/out")" = localhost ] ||
    fail "the server on vortaq.conf: status $status, $(head -2 "$work/out" "$work/err")"
  rm -f "$rec/status"

  # The server beside the program must be of the same version.
  echo 'vortaq (Vortaq) 9.2.0' >"$rec/version"
  expect_failure "server of another version" 'was not the same version as vq_mkcluster' \
    "$fmk" --no-locale -D "$scratch/other"
  expect_absent "server of another version" "$scratch/other"
  rm -f "$rec/version"
  mv "$fake/bin/vortaq" "$fake/bin/vortaq.away"
  expect_failure "no server" 'The program "vortaq" is needed by vq_mkcluster but was not found' \
    "$fmk" --no-locale -D "$scratch/other"
  expect_absent "no server" "$scratch/other"
  mv "$fake/bin/vortaq.away" "$fake/bin/vortaq"
}

# The superuser's password, from a file or typed twice; refused ones leave nothing.
password_cases() {
  local d
  printf 's3cr et\nsecond line\n' >"$scratch/pw"
  printf 'crlf\r\n' >"$scratch/pw.crlf"
  : >"$scratch/pw.empty"
  printf '\nnot the first line\n' >"$scratch/pw.blank"
  chmod 644 "$scratch"/pw*

  # Table: description | input | options | password stored
  while IFS='|' read -r desc input opts pw; do
    d=$scratch/p-${desc// /-}
    rm -f "$rec/single.args" "$rec/single.stdin"
    eval "run_input \"\$(printf '%b' \"\$input\")\" \"\$fake/bin/vq_mkcluster\" -D \"\$d\" --no-locale --nosync -U vqsuper $opts"
    [ "$status" -eq 0 ] || { fail "$desc: status $status: $(head -3 "$work/err")"; continue; }
    check_single "$desc" "$d" -F "$(stored_password "$pw" vqsuper)" 12345
    grep -qF "$pw" "$work/out" "$work/err" && fail "$desc: the password was shown"
  done <<EOF
password file||--pwfile="$scratch/pw"|s3cr et
password file with CRLF||--pwfile="$scratch/pw.crlf"|crlf
typed twice|Zq9 short\\nZq9 short\\n|-W|Zq9 short
typed twice, long option|Zq9 long\\nZq9 long\\n|--pwprompt|Zq9 long
EOF

  # Table: description | input | options | message
  while IFS='|' read -r desc input opts text; do
    d=$scratch/q-${desc// /-}
    eval "run_input \"\$(printf '%b' \"\$input\")\" \"\$fake/bin/vq_mkcluster\" -D \"\$d\" --no-locale --nosync $opts"
    [ "$status" -eq 1 ] || fail "$desc: status $status, expected 1"
    grep -qF -- "$text" "$work/err" || fail "$desc: expected \"$text\" on standard error, got: $(head -3 "$work/err")"
    expect_absent "$desc" "$d"
  done <<EOF
typed differently|one\\ntwo\\n|-W|the two passwords do not match
typed empty|\\n\\n|-W|the password must not be empty
empty password file||--pwfile="$scratch/pw.empty"|has no password on its first line
blank first line||--pwfile="$scratch/pw.blank"|has no password on its first line
missing password file||--pwfile="$scratch/pw.none"|$scratch/pw.none
both ways||-W --pwfile="$scratch/pw"|-W and --pwfile cannot be combined
EOF
}

# A failed single-user run, or one that does not report template0's OID
# (none, or one outside the range of stand-alone objects), fails the whole
# run and removes what was created.
single_user_failure_cases() {
  local d
  while IFS='|' read -r desc oid sstatus text; do
    d=$scratch/f-${desc// /-}
    echo "$oid" >"$rec/oid"
    echo "$sstatus" >"$rec/single.status"
    run "$fake/bin/vq_mkcluster" -D "$d" --no-locale --nosync
    [ "$status" -eq 1 ] || fail "$desc: status $status, expected 1"
    grep -qF -- "$text" "$work/err" || fail "$desc: expected \"$text\" on standard error, got: $(head -3 "$work/err")"
    expect_absent "$desc" "$d"
  done <<EOF
single-user run fails|12345|1|the server's single-user run failed
no OID reported|none|0|did not report the OID of template0
OID of a normal object|16384|0|did not report the OID of template0
OID of a built-in object|9999|0|did not report the OID of template0
EOF
  rm -f "$rec/oid" "$rec/single.status"
}

# ---- a whole cluster, made with the real server -------------------------------

real_cases() {
  local d=$scratch/cluster
  printf 'pass word\n' >"$scratch/real.pw"
  chmod 644 "$scratch/real.pw"
  run "$mkc" -D "$d" --no-locale -U vqsuper --pwfile="$scratch/real.pw"
  [ "$status" -eq 0 ] || { fail "new cluster: status $status: $(tail -5 "$work/err")"; return; }
  check_tree "new cluster" "$d"
  local bad
  bad=$(find "$d" \( -type d ! -perm 700 \) -o \( -type f ! -perm 600 \) | head -3)
  [ -z "$bad" ] || fail "new cluster: files or directories open to others: $bad"
  python3 "$here/lib/check_cluster.py" "$d" "$share/vq_bootstrap.script" || fail "new cluster: the files of the bootstrap run"
  run "$server" --boot -x0 -D "$d"
  [ "$status" -eq 0 ] || fail "check run on the new cluster: status $status: $(head -3 "$work/err")"
  databases_check "$d"

  expect_failure "bootstrap run with a stray argument" "vortaq: invalid command-line arguments" \
    "$server" --boot -x1 junk

  # A script that the server cannot read leaves nothing behind.
  cp -r "$share" "$scratch/damaged"
  sed -i '0,/^create /s//crate /' "$scratch/damaged/vq_bootstrap.script"
  expect_failure "damaged script" "removing the data directory" \
    "$mkc" -D "$scratch/dcluster" --no-locale -L "$scratch/damaged"
  expect_absent "damaged script" "$scratch/dcluster"
}

# databases_check DIR: what the single-user runs left in the cluster: the
# three databases, made stand-alone (OIDs from 10000 to 16383) but for
# template1, template0's OID as every database's last system OID, and the
# stored password of "pass word".
databases_check() {
  local d=$1 name oid last t0=
  printf '%s\n' \
    "SELECT datname, datistemplate, datallowconn FROM vq_database ORDER BY datname;" \
    "SELECT rolpassword FROM vq_authid WHERE oid = 10;" \
    "SELECT datname, oid, datlastsysoid FROM vq_database ORDER BY datname;" >"$work/sql"
  chmod 644 "$work/sql"
  "${as_user[@]}" env -u VQDATA "$server" --single -D "$d" vortaq <"$work/sql" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 0 ] || { fail "single-user session on vortaq: status $status: $(head -3 "$work/err")"; return; }
  sed -n 's/^[[:space:]]*[0-9]*: \([a-z]*\) = "\([^"]*\)".*/\1=\2/p' "$work/out" | tr '\n' ' ' >"$work/got"
  printf '%s ' datname=template0 datistemplate=t datallowconn=f datname=template1 datistemplate=t datallowconn=t \
    datname=vortaq datistemplate=f datallowconn=t "rolpassword=$(stored_password 'pass word' vqsuper)" | cut -d' ' -f1-10 |
    cmp -s - <(cut -d' ' -f1-10 "$work/got") || fail "the databases and password of the new cluster: $(cat "$work/got")"
  cut -d' ' -f11- "$work/got" | tr ' ' '\n' | sed -n 's/^[a-z]*=//p' | paste -d' ' - - - >"$work/oids"
  while read -r name oid last; do
    [ "$name" = template0 ] && t0=$oid
  done <"$work/oids"
  [ -n "$t0" ] || fail "no OID of template0: $(cat "$work/got")"
  while read -r name oid last; do
    [ "$last" = "$t0" ] || fail "database $name: last system OID $last, template0's is $t0"
    [ "$name" = template1 ] || [ "$oid" -ge 10000 ] && [ "$oid" -le 16383 ] ||
      fail "database $name: OID $oid is not a stand-alone object's"
  done <"$work/oids"
}

unprivileged_cases() {
  version_cases "$test_user"
  command_line_cases
  fake_cases
  real_cases
}

scratch=$work/u
mkdir "$scratch"
if [ "$(id -u)" -eq 0 ]; then
  version_cases root
  expect_failure "root" "cannot be run as root" "$mkc" -D "$work/asroot"
  expect_absent "root" "$work/asroot"
  expect_failure "root, --sync-only" "cannot be run as root" "$mkc" --sync-only "$work"
  if [ -n "${VQ_TEST_USER:-}" ]; then
    test_user=$VQ_TEST_USER
    as_user=(runuser -u "$test_user" --)
    chown "$test_user" "$scratch"
    # The unprivileged user needs to reach the programs and the share
    # directory; copy them, in the same layout, when the build tree is closed.
    if ! "${as_user[@]}" test -x "$mkc" || ! "${as_user[@]}" test -r "$share"; then
      mkdir -p "$work/inst/bin" "$work/inst/share"
      cp "$mkc" "$server" "$work/inst/bin/"
      cp -r "$share" "$work/inst/share/"
      chmod -R a+rX "$work/inst"
      mkc=$work/inst/bin/vq_mkcluster server=$work/inst/bin/vortaq share=$work/inst/share/vortaq
    fi
    unprivileged_cases
  else
    echo "note: VQ_TEST_USER not set; unprivileged cases skipped" >&2
  fi
else
  test_user=$(id -un)
  unprivileged_cases
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "vq_mkcluster: all checks passed"
