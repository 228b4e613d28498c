#!/usr/bin/env bash
# The areas' headers (the top-level folders of src/include) include one
# another without a ring, the root headers include no area header but the
# ones the checker lists, and docs/architecture.md agrees with the tree:
# this tree passes, and each case copies a small fixture tree, plants one
# fault (a ring, a root include, a kept edge grown, a map that names a
# missing path, leaves a folder out or says a subsystem's headers include
# what they do not; a ring through an angle-bracket or a relative include)
# and expects the checker to fail naming it.
#
#   tests/cli/include_graph.sh BUILD_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
checker="$top/scripts/check_include_graph.py"
fixture="$here/fixtures/include_graph"
. "$here/lib/cases.sh"
. "$here/lib/tree_checks.sh"

base=src/include/base/list.h
map=docs/architecture.md

expect "this tree" "$top" ""
run_case "unchanged fixture" "$base" "" ""

while IFS='|' read -r name file edit expected; do
  run_case "$name" "$file" "$edit" "$expected"
done <<'CASES'
two areas include each other|src/include/base/list.h|s@#include "root.h"@#include "root.h"\n#include "middle/page.h"@|areas include each other in a ring: base, middle
a ring through three areas|src/include/base/list.h|s@#include "root.h"@#include "root.h"\n#include "upper/scan.h"@|areas include each other in a ring: base, middle, upper
a root header includes an area header|src/include/root.h|s@typedef unsigned@#include "base/list.h"\ntypedef unsigned@|root header root.h includes the area header base/list.h
the map names a missing path|docs/architecture.md|s@`src/backend/upper/`@`src/backend/uppers/`@|names src/backend/uppers/, which does not exist
the map leaves a source folder out|docs/architecture.md|/src\/backend\/main/d|does not name src/backend/main/
the map leaves a header area out|docs/architecture.md|s@^Headers: `src/include/base/`@Headers: none@|no subsystem's "Headers:" line names src/include/base/
a subsystem names what it does not include|docs/architecture.md|s@^Headers include: nothing@Headers include: middle@|"Headers include" of Base disagrees with the include graph: the line names middle
a subsystem includes what its line leaves out|docs/architecture.md|s@^Headers include: base, middle@Headers include: base@|"Headers include" of Scans disagrees with the include graph: its headers include middle
an angle-bracket include closes a ring|src/include/base/list.h|s@#include "root.h"@#include "root.h"\n#include <middle/page.h>@|areas include each other in a ring: base, middle
a relative include closes a ring|src/include/base/list.h|s@#include "root.h"@#include "root.h"\n#include "../upper/scan.h"@|areas include each other in a ring: base, middle, upper
a relative include of the root stays in the area|src/include/middle/page.h|s@#include "base/list.h"@#include "../root.h"\n#include "base/list.h"@|
CASES

# The kept edges of this tree may not grow: a copy of its headers with one
# more include on a kept edge fails.
rm -rf "$work/tree"
mkdir -p "$work/tree/src/backend"
cp -r "$top/src/include" "$work/tree/src/include"
sed -i 's|^#include "access/xlogdefs.h"$|#include "access/xlogdefs.h"\n#include "access/xlog.h"|' "$work/tree/src/include/storage/bufmgr.h"
expect "a kept edge grows" "$work/tree" "the kept edge storage -> access holds 5 includes, more than its 4"
sed -i '\|^#include "access/xlog.h"$|d' "$work/tree/src/include/storage/bufmgr.h" "$work/tree/src/include/storage/standby.h"
expect "a kept edge shrinks" "$work/tree" "the kept edge storage -> access holds 3 includes now: lower its count"

finish "include graph checks passed"
