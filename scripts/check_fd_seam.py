#!/usr/bin/env python3
"""Refuses kernel calls on files in the server's code that bypass the file layer.

storage/fd_fault.h is the test seam under the file layer: every system call
on a file goes through its fd_sys_* wrappers (or the file layer above them:
virtual files, OpenTransientFile, AllocateFile, the durable operations), so
that a test can make any of them fail.  A raw open, write, fsync, rename,
unlink, chmod, ... elsewhere is a durable file no test can fail.  The trees
scanned are the server's: src/backend and the plug-ins it loads (src/pl,
contrib).  Only src/backend/storage/file (the layer itself) and
src/backend/port (the operating system's own layer) make the calls.  A
call the seam has no wrapper for yet (link, posix_fallocate, ...) is
reported all the same: add the wrapper to storage/fd_fault.h first.
syscall(SYS_...) counts as a call of the system call it names.

What is not a file is exempt, each with its reason in EXEMPT below: the
standard streams, pipes, sockets, process descriptors, a device, and member
functions that merely share a call's name.

    python3 scripts/check_fd_seam.py ROOT

Prints each raw call as "path:line: NAME(...) bypasses the file layer's
seam (use WRAPPER)" and exits 1 when there is any; exits 0 otherwise.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_catalog_literals import call_arguments  # noqa: E402

# The kernel and C library calls that open, read, write, sync or change a
# file or the file system, with the seam's wrapper (or the layer to use).
NO_WRAPPER = "a wrapper in storage/fd_fault.h"
CALLS = {
    "open": "fd_sys_open, OpenTransientFile or BasicOpenFile",
    "openat": "fd_sys_open",
    "creat": "fd_sys_open",
    "read": "fd_sys_read",
    "pread": "fd_sys_pread",
    "write": "fd_sys_write",
    "pwrite": "fd_sys_pwrite",
    "writev": "fd_sys_write",
    "pwritev": "fd_sys_pwrite",
    "fsync": "fd_sys_fsync or vq_fsync",
    "fdatasync": "fd_sys_fsync or vq_fsync",
    "sync_file_range": "fd_sys_fsync",
    "ftruncate": "fd_sys_ftruncate",
    "truncate": "fd_sys_ftruncate",
    "unlink": "fd_sys_unlink",
    "unlinkat": "fd_sys_unlink",
    "rename": "fd_sys_rename or durable_rename",
    "renameat": "fd_sys_rename",
    "lseek": "fd_sys_lseek",
    "close": "fd_sys_close or CloseTransientFile",
    "mkdir": "fd_sys_mkdir",
    "rmdir": "fd_sys_rmdir",
    "fopen": "AllocateFile",
    "fdopen": "fd_sys_fdopen or AllocateFile",
    "opendir": "AllocateDir",
    "freopen": "AllocateFile",
    "fclose": "fd_sys_fclose or FreeFile",
    "remove": "fd_sys_unlink or fd_sys_rmdir",
    "chmod": "fd_sys_chmod",
    "fchmod": "fd_sys_fchmod",
    "fchmodat": "fd_sys_chmod",
    "chown": NO_WRAPPER,
    "fchown": NO_WRAPPER,
    "lchown": NO_WRAPPER,
    "utime": "fd_sys_utime",
    "utimes": "fd_sys_utime",
    "futimes": "fd_sys_utime",
    "futimens": "fd_sys_utime",
    "utimensat": "fd_sys_utime",
    "dup2": "fd_sys_dup2",
    "dup3": "fd_sys_dup2",
    "link": NO_WRAPPER,
    "linkat": NO_WRAPPER,
    "symlink": NO_WRAPPER,
    "symlinkat": NO_WRAPPER,
    "mkdirat": "fd_sys_mkdir",
    "mkfifo": NO_WRAPPER,
    "mknod": NO_WRAPPER,
    "mkstemp": "fd_sys_open",
    "mkostemp": "fd_sys_open",
    "mkdtemp": "fd_sys_mkdir",
    "tmpfile": "OpenTemporaryFile",
    "posix_fallocate": NO_WRAPPER,
    "fallocate": NO_WRAPPER,
    "syscall": "the wrapper of the call it names",
}

# The scanned trees: the server and the plug-ins it loads.
TREES = ("src/backend", "src/pl", "contrib")

# Where the calls belong.
OWN_DIRS = ("src/backend/storage/file/", "src/backend/port/")

# (file, or "*" for every file; calls; first argument (regex, whole); reason)
EXEMPT = [
    ("*", {"read", "write", "close"}, r"STD(IN|OUT|ERR)_FILENO", "a standard stream, not a file"),
    ("src/backend/vqmaster/syslogger.cpp", {"read", "close"}, r"syslogPipe\[[01]\]",
     "the pipe the server's processes write their log lines to"),
    ("src/backend/vqmaster/syslogger.cpp", {"open"}, r'"/dev/null"',
     "the null device the collector's standard streams point at"),
    ("src/backend/vqmaster/syslogger.cpp", {"close"}, r"devnull",
     "the null device's descriptor, once the standard streams point at it"),
    ("src/backend/vqmaster/vqstat.cpp", {"close"}, r"sock|vqStatSock", "the statistics collector's socket"),
    ("src/backend/libwq/wqcomm.cpp", {"close"}, r"fd|sock", "a listening or session socket"),
    ("src/backend/libwq/auth_external.cpp", {"close"}, r"sock", "the socket of an ident or RADIUS exchange"),
    ("src/backend/utils/adt/misc.cpp", {"close"}, r"pidfd", "a process descriptor, not a file"),
    ("src/backend/utils/time/snapmgr.cpp", {"read"}, r"key",
     "the member read() of the exported snapshot's parser, not the system call"),
    ("src/backend/vqmaster/syslogger.cpp", {"dup2"}, r"syslogPipe\[1\]",
     "standard error pointed at the log pipe"),
    ("src/backend/vqmaster/syslogger.cpp", {"dup2"}, r"devnull",
     "the standard streams pointed at the null device"),
    ("src/pl/stepdebug/dbgcomm.cpp", {"close"}, r"sock|conn", "the debugger's listening or session socket"),
    ("src/pl/stepdebug/stepdbgapi.cpp", {"close"}, r"current->targetSocket", "the debugger's socket to its target"),
    ("*", {"syscall"}, r"SYS_(pidfd_open|pidfd_send_signal|gettid|getrandom)",
     "a process descriptor, a thread id or random bytes: no file"),
]

# A name after "Scope::" is a member or a namespace's function, not the call.
CALL_RE = re.compile(r"(?<![\w.>:])(::\s*)?(" + "|".join(sorted(CALLS, key=len, reverse=True)) + r")\s*\(")
# What before a name makes it a declaration or definition of a function, not a call.
DECL_RE = re.compile(r"(\b(void|bool|int|int32|int64|uint32|uint64|ssize_t|off_t|size_t|char|auto|static|"
                     r"inline|constexpr|extern)\s*[*&]?\s*|::\s*\w+\s*::\s*)$")


def strip(text):
    """The text with comments, string and character literals blanked (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            # Keep a string's text where it is a first argument (the exemptions read it).
            out.append(text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def blank_strings(text):
    return re.sub(r'"(\\.|[^"\\\n])*"|\'(\\.|[^\'\\\n])*\'', lambda m: '"' + " " * (len(m.group(0)) - 2) + '"',
                  text)


def first_argument(text, start):
    """The first argument of the call whose '(' is at start, stripped."""
    args = call_arguments(text, start)
    return args[0][0].strip() if args else ""


def exemption(rel, name, arg):
    for where, calls, pattern, reason in EXEMPT:
        if (where == "*" or where == rel) and name in calls and re.fullmatch(pattern, arg):
            return reason
    return None


def sources(root):
    for tree in TREES:
        top = os.path.join(root, tree)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith((".cpp", ".h", ".c")):
                    path = os.path.join(dirpath, f)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


# A routine or lambda of the file's own that shares a call's name ("auto
# remove = [...]", "static char *dup(const char *s)"): its calls are the
# file's, unless written ::name.
LOCAL_LAMBDA_RE = re.compile(r"\bauto\s+(\w+)\s*=\s*\[")
LOCAL_FUNC_RE = re.compile(r"^(?:static\s+|inline\s+)*[\w:<>]+[\s*&]+(\w+)\s*\([^;{]*\)\s*(?:const\s*)?\{|"
                           r"^(\w+)\s*\([^;{]*\)\s*\n?\{", re.M)


def local_names(code):
    names = set(LOCAL_LAMBDA_RE.findall(code))
    for a, b in LOCAL_FUNC_RE.findall(code):
        names.add(a or b)
    return names & set(CALLS)


def check(root):
    problems = []
    for rel, path in sources(root):
        if rel.startswith(OWN_DIRS):
            continue
        with open(path, errors="replace") as f:
            text = strip(f.read())
        code = blank_strings(text)
        own = local_names(code)
        for m in CALL_RE.finditer(code):
            name = m.group(2)
            if name in own and not m.group(1):
                continue
            if DECL_RE.search(code[max(0, m.start() - 40):m.start()]) and not m.group(1):
                continue
            arg = first_argument(text, m.end() - 1)
            if exemption(rel, name, arg):
                continue
            line = code.count("\n", 0, m.start()) + 1
            problems.append("%s:%d: %s(%s) bypasses the file layer's seam (use %s)"
                            % (rel, line, name, arg, CALLS[name]))
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-4], file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
