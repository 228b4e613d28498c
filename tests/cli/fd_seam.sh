#!/usr/bin/env bash
# No kernel call on a file in the server's code (src/backend, the plug-ins
# of src/pl and contrib, and the server's half of src/common) bypasses the
# file layer's seam (storage/fd_fault.h) outside storage/file and port, nor
# does a call of the platform layer's file routines, of std::filesystem or
# of a C++ file stream, and the check fails when one does: each case copies
# the fixture tree, plants one raw call and
# expects scripts/check_fd_seam.py to fail naming it; the unbroken copy
# must pass, and so must copies that add what is no file call (standard
# streams, members of the same name, calls in the file layer itself).
#
#   tests/cli/fd_seam.sh BUILD_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
checker="$top/scripts/check_fd_seam.py"
fixture="$here/fixtures/fd_seam"
. "$here/lib/cases.sh"
. "$here/lib/tree_checks.sh"

state=src/backend/access/state.cpp
at_return='/^\treturn fd_sys_close(fd, path);$/i\'

expect "this tree" "$top" ""
run_case "unchanged fixture" "$state" "" ""

# One raw call of each kind, planted before the last return of save_state.
while IFS='|' read -r name planted expected; do
  run_case "$name" "$state" "${at_return}$planted" "$expected"
done <<'CASES'
write|\t(void) write(fd, data, len);|state.cpp:31: write(fd) bypasses the file layer's seam (use fd_sys_write)
pwrite|\t(void) pwrite(fd, data, len, 0);|pwrite(fd) bypasses the file layer's seam (use fd_sys_pwrite)
open|\tconst int other = open(path, O_RDONLY);|open(path) bypasses the file layer's seam
fsync|\t(void) fsync(fd);|fsync(fd) bypasses the file layer's seam
fdatasync|\t(void) fdatasync(fd);|fdatasync(fd) bypasses the file layer's seam
rename|\t(void) rename(path, "state.old");|rename(path) bypasses the file layer's seam
unlink|\t(void) unlink(path);|unlink(path) bypasses the file layer's seam (use fd_sys_unlink)
ftruncate|\t(void) ftruncate(fd, 0);|ftruncate(fd) bypasses the file layer's seam (use fd_sys_ftruncate)
lseek|\t(void) lseek(fd, 0, SEEK_SET);|lseek(fd) bypasses the file layer's seam (use fd_sys_lseek)
read|\t(void) read(fd, buf, sizeof buf);|read(fd) bypasses the file layer's seam (use fd_sys_read)
close|\t(void) close(fd);|close(fd) bypasses the file layer's seam
fopen|\tFILE *f = fopen(path, "w");|fopen(path) bypasses the file layer's seam (use AllocateFile)
global scope|\t(void) ::unlink(path);|unlink(path) bypasses the file layer's seam
mkdir|\t(void) mkdir(path, 0700);|mkdir(path) bypasses the file layer's seam (use fd_sys_mkdir)
rmdir|\t(void) rmdir(path);|rmdir(path) bypasses the file layer's seam (use fd_sys_rmdir)
fdopen|\tFILE *g = fdopen(fd, "a");|fdopen(fd) bypasses the file layer's seam (use fd_sys_fdopen or AllocateFile)
chmod|\t(void) chmod(path, 0600);|chmod(path) bypasses the file layer's seam (use fd_sys_chmod)
fchmod|\t(void) fchmod(fd, 0600);|fchmod(fd) bypasses the file layer's seam (use fd_sys_fchmod)
utime|\t(void) utime(path, nullptr);|utime(path) bypasses the file layer's seam (use fd_sys_utime)
fclose|\t(void) fclose(stream);|fclose(stream) bypasses the file layer's seam (use fd_sys_fclose or FreeFile)
link|\t(void) link(path, "state.bak");|link(path) bypasses the file layer's seam (use a wrapper in storage/fd_fault.h)
posix_fallocate|\t(void) posix_fallocate(fd, 0, 8192);|posix_fallocate(fd) bypasses the file layer's seam
freopen|\t(void) freopen(path, "a", stderr);|freopen(path) bypasses the file layer's seam (use AllocateFile)
remove|\t(void) remove(path);|remove(path) bypasses the file layer's seam (use fd_sys_unlink or fd_sys_rmdir)
dup2|\t(void) dup2(fd, 2);|dup2(fd) bypasses the file layer's seam (use fd_sys_dup2)
syscall|\t(void) syscall(SYS_unlink, path);|syscall(SYS_unlink) bypasses the file layer's seam
symlink|\t(void) symlink(path, "state.link");|symlink(path) bypasses the file layer's seam (use fd_sys_symlink)
renameat2|\t(void) renameat2(AT_FDCWD, path, AT_FDCWD, "state.old", 0);|renameat2(AT_FDCWD) bypasses the file layer's seam (use fd_sys_rename)
copy_file_range|\t(void) copy_file_range(fd, nullptr, fd, nullptr, len, 0);|copy_file_range(fd) bypasses the file layer's seam
std::remove|\t(void) std::remove(path);|state.cpp:31: remove(path) bypasses the file layer's seam (use fd_sys_unlink or fd_sys_rmdir)
std::rename|\t(void) std::rename(path, "state.old");|rename(path) bypasses the file layer's seam (use fd_sys_rename or durable_rename)
std::fopen|\tFILE *h = std::fopen(path, "w");|fopen(path) bypasses the file layer's seam (use AllocateFile)
std::filesystem::remove_all|\t(void) std::filesystem::remove_all(path);|std::filesystem::remove_all(path) bypasses the file layer's seam (use rmtree)
std::filesystem::create_directories|\tstd::filesystem::create_directories(path);|std::filesystem::create_directories(path) bypasses the file layer's seam (use fd_sys_mkdir)
directory iterator|\tfor (const auto \&e : std::filesystem::directory_iterator(path)) use(e);|std::filesystem::directory_iterator(path) bypasses the file layer's seam (use AllocateDir)
std::ofstream|\tstd::ofstream out(path);|std::ofstream() bypasses the file layer's seam (use AllocateFile or OpenTransientFile)
std::ifstream|\tstd::ifstream in{path};|std::ifstream() bypasses the file layer's seam
vqunlink|\t(void) vqunlink(path);|vqunlink(path) bypasses the file layer's seam (use fd_sys_unlink)
vqrename|\t(void) vqrename(path, "state.old");|vqrename(path) bypasses the file layer's seam (use fd_sys_rename or durable_rename)
vqsymlink|\t(void) vqsymlink(path, "state.link");|vqsymlink(path) bypasses the file layer's seam (use fd_sys_symlink)
vq_mkdir_p|\t(void) vq_mkdir_p(dir, 0700);|vq_mkdir_p(dir) bypasses the file layer's seam (use fd_sys_mkdir)
CASES
run_case "std::filesystem through a namespace alias" "$state" \
  "1i\\namespace fs = std::filesystem;
${at_return}\t(void) fs::rename(path, \"state.old\");" "state.cpp:32: std::filesystem::rename(path) bypasses the file layer's seam"
run_case "raw call in the server's half of shared code" src/common/tree.cpp \
  's/return fd_sys_unlink(path);/(void) rmdir(path);\n\treturn fd_sys_unlink(path);/' "tree.cpp:14: rmdir(path) bypasses"
run_case "raw call in shared code outside a conditional" src/common/tree.cpp \
  's/^remove_entry(const char \*path)$/remove_entry(const char *path)\n{\n\t(void) rename(path, "old");\n}\nint\nsecond(const char *path)/' \
  "rename(path) bypasses"
run_case "the platform layer's removal in a plug-in" contrib/tool/tool.cpp \
  's/return 1;/(void) vqunlink("tool.pid");\n\treturn 1;/' "tool.cpp:5: vqunlink(\"tool.pid\") bypasses"
run_case "raw call in a plug-in" src/pl/lang/handler.cpp \
  's/return fd < 0/(void) fsync(fd);\n\treturn fd < 0/' "handler.cpp:9: fsync(fd) bypasses"
run_case "raw call in a contributed module" contrib/tool/tool.cpp \
  's/return 1;/(void) unlink("tool.pid");\n\treturn 1;/' "tool.cpp:5: unlink(\"tool.pid\") bypasses"
run_case "raw call at the top of a file" src/backend/access/state.cpp \
  '1i\static inline int put(int fd) { return write(fd, "x", 1); }' "state.cpp:1: write(fd) bypasses"

# What is no file call passes.
run_case "standard streams" "$state" "${at_return}\t(void) write(STDOUT_FILENO, data, len);\n\t(void) close(STDIN_FILENO);" ""
run_case "member calls and definitions" "$state" \
  "${at_return}\tParser q;\n\tint v = q.read(2, \&v) + p_close(q.close(1));\n\tbool read_all(int fd);" ""
run_case "a scope's routine of a call's name" "$state" "${at_return}\tGraph::link(g, a, b);" ""
run_case "the file's own routine of a call's name" "$state" \
  "${at_return}\tauto remove = [](int x) { return x; };\n\t(void) remove(3);" ""
run_case "a process descriptor" "$state" "${at_return}\t(void) syscall(SYS_pidfd_open, 1, 0);" ""
run_case "the algorithm std::remove" "$state" "${at_return}\tauto end = std::remove(v.begin(), v.end(), 0);" ""
run_case "a scope's routine of a filesystem call's name" "$state" "${at_return}\tcatalog::remove(path);\n\tTree::copy(a, b);" ""
run_case "reading a time" "$state" "${at_return}\tauto when = std::filesystem::last_write_time(path);" ""
run_case "the client programs' half of shared code" src/common/tree.cpp \
  's/return unlink(path);/(void) rmdir(path);\n\treturn unlink(path);/' ""
run_case "the client programs' own file in shared code" src/common/fe_alloc.cpp \
  's/return unlink(path);/(void) rename(path, "old");\n\treturn unlink(path);/' ""
run_case "calls in the file layer" src/backend/storage/file/fd.cpp 's/return write(fd, buf, n);/(void) unlink(path);\n\treturn write(fd, buf, n);/' ""
run_case "calls in the port layer" src/backend/port/os.cpp 's/return fsync(fd);/(void) rename("a", "b");\n\treturn fsync(fd);/' ""

finish "file seam checks passed"
