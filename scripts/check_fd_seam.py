#!/usr/bin/env python3
"""Refuses kernel calls on files in the server's code that bypass the file layer.

storage/fd_fault.h is the test seam under the file layer: every system call
on a file goes through its fd_sys_* wrappers (or the file layer above them:
virtual files, OpenTransientFile, AllocateFile, AllocateDir, the durable
operations), so that a test can make any of them fail.  A raw open, write,
fsync, rename, unlink, chmod, symlink, ... elsewhere is a durable file no
test can fail.  The trees scanned are the server's: src/backend, the
plug-ins it loads (src/pl, contrib) and the server's half of src/common,
which is compiled into the server (what "#ifdef FRONTEND" leaves out; the
fe_*.cpp files are the client programs' alone).  Only
src/backend/storage/file (the layer itself) and src/backend/port (the
operating system's own layer) make the calls.  A call the seam has no
wrapper for yet (link, posix_fallocate, ...) is reported all the same: add
the wrapper to storage/fd_fault.h first.

What counts as a call:
  - the C library's or the kernel's name, plain, from the global scope
    (::unlink) or from std (std::remove(p), std::rename(a, b),
    std::fopen(p, "w"): a std::-qualified C library call is the call; the
    algorithm std::remove(first, last, value) is not);
  - syscall(SYS_...), as a call of the system call it names;
  - the routines of the platform layer (port/vq_dirmod.h, port/vq_file.h:
    vqunlink, vqrename, vqsymlink, vq_mkdir_p, ...), which the client
    programs share and which make the raw calls: the server uses the seam's
    wrappers instead;
  - a routine of std::filesystem that opens, changes or removes a file or
    directory (std::filesystem::remove_all(p), fs::rename(a, b) through a
    namespace alias, a directory_iterator), and a C++ file stream
    (std::ofstream out(p), std::ifstream, std::fstream, std::filebuf).
Another scope's routine of the same name (Graph::link) and a member
(q.read(...)) are not calls.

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
    "symlink": "fd_sys_symlink",
    "symlinkat": "fd_sys_symlink",
    "renameat2": "fd_sys_rename",
    "copy_file_range": NO_WRAPPER,
    "sendfile": NO_WRAPPER,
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
    # the platform layer's routines, which make the raw calls
    "vqunlink": "fd_sys_unlink",
    "vqrename": "fd_sys_rename or durable_rename",
    "vqsymlink": "fd_sys_symlink",
    "vqwin32_open": "fd_sys_open, OpenTransientFile or BasicOpenFile",
    "vqwin32_fopen": "AllocateFile",
    "vq_mkdir_p": "fd_sys_mkdir",
}

# C library calls that std also names for something else, told apart by
# their number of arguments (std::remove(first, last, value) is an algorithm).
ARITY = {"remove": 1, "rename": 2}

# The routines of std::filesystem that open, change or remove a file or a
# directory, and the C++ file streams.
FILESYSTEM_CALLS = {
    "remove": "fd_sys_unlink or fd_sys_rmdir",
    "remove_all": "rmtree",
    "rename": "fd_sys_rename or durable_rename",
    "create_directory": "fd_sys_mkdir",
    "create_directories": "fd_sys_mkdir",
    "create_symlink": "fd_sys_symlink",
    "create_directory_symlink": "fd_sys_symlink",
    "create_hard_link": NO_WRAPPER,
    "copy": "copydir or the file layer",
    "copy_file": "copydir or the file layer",
    "copy_symlink": "fd_sys_symlink",
    "resize_file": "fd_sys_ftruncate",
    "permissions": "fd_sys_chmod",
    "last_write_time": "fd_sys_utime",
    "directory_iterator": "AllocateDir",
    "recursive_directory_iterator": "AllocateDir",
}
STREAM_RE = re.compile(r"\bstd\s*::\s*((?:basic_)?(?:[io]?fstream|filebuf))\b")
STREAM_WRAPPER = "AllocateFile or OpenTransientFile"

# The scanned trees: the server, the plug-ins it loads, and the code shared
# with the client programs that is compiled into the server (its server half).
TREES = ("src/backend", "src/pl", "contrib", "src/common")
SHARED_TREES = ("src/common/",)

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

# A name after "Scope::" is a member or a namespace's function, not the
# call; after "::" or "std::" it is the call.
CALL_RE = re.compile(r"(?<![\w.>:])((?:\bstd\s*)?::\s*)?(" + "|".join(sorted(CALLS, key=len, reverse=True)) +
                     r")\s*\(")
# std::filesystem::name(, or ALIAS::name( for a namespace alias of it.
FS_NAMES = "|".join(sorted(FILESYSTEM_CALLS, key=len, reverse=True))
FS_ALIAS_RE = re.compile(r"\bnamespace\s+(\w+)\s*=\s*(?:::\s*)?std\s*::\s*filesystem\s*;")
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
                    if tree == "src/common" and f.startswith("fe_"):
                        continue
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


CONDITIONAL_RE = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)$")


def server_half(text):
    """The text with the lines only the client programs compile blanked:
    those under #ifdef FRONTEND (or #if defined(FRONTEND)) and after the
    #else of #ifndef FRONTEND.  Other conditionals are kept whole."""
    out, stack = [], []     # stack: None (not about FRONTEND) or whether the branch is the clients'
    for line in text.split("\n"):
        m = CONDITIONAL_RE.match(line)
        if m:
            kind, rest = m.group(1), m.group(2).strip()
            if kind in ("if", "ifdef", "ifndef"):
                about = re.fullmatch(r"(!\s*)?(?:defined\s*\(?\s*)?FRONTEND\s*\)?", rest)
                if about:
                    negated = kind == "ifndef" or bool(about.group(1))
                    stack.append(not negated)
                else:
                    stack.append(None)
            elif kind in ("else", "elif") and stack and stack[-1] is not None:
                stack[-1] = not stack[-1]
            elif kind == "endif" and stack:
                stack.pop()
            out.append("")
            continue
        out.append("" if any(s for s in stack if s is not None) else line)
    return "\n".join(out)


def report(problems, rel, code, at, name, arg, wrapper):
    line = code.count("\n", 0, at) + 1
    problems.append("%s:%d: %s(%s) bypasses the file layer's seam (use %s)" % (rel, line, name, arg, wrapper))


def check(root):
    problems = []
    for rel, path in sources(root):
        if rel.startswith(OWN_DIRS):
            continue
        with open(path, errors="replace") as f:
            text = strip(f.read())
        if rel.startswith(SHARED_TREES):
            text = server_half(text)
        code = blank_strings(text)
        own = local_names(code)
        for m in CALL_RE.finditer(code):
            name = m.group(2)
            if name in own and not m.group(1):
                continue
            if DECL_RE.search(code[max(0, m.start() - 40):m.start()]) and not m.group(1):
                continue
            if name in ARITY and len(call_arguments(code, m.end() - 1)) != ARITY[name]:
                continue
            arg = first_argument(text, m.end() - 1)
            if exemption(rel, name, arg):
                continue
            report(problems, rel, code, m.start(), name, arg, CALLS[name])
        scopes = [r"std\s*::\s*filesystem"] + [re.escape(a) for a in FS_ALIAS_RE.findall(code)]
        fs_re = re.compile(r"(?<![\w.>:])(?:::\s*)?(?:" + "|".join(scopes) + r")\s*::\s*(" + FS_NAMES +
                           r")\s*([({]|\w)")
        for m in fs_re.finditer(code):
            name = m.group(1)
            paren = m.end() - 1
            arg = first_argument(text, paren) if m.group(2) in "({" else ""
            if name == "last_write_time" and len(call_arguments(code, paren)) < 2:
                continue			# reads the time only
            report(problems, rel, code, m.start(), "std::filesystem::" + name, arg, FILESYSTEM_CALLS[name])
        for m in STREAM_RE.finditer(code):
            report(problems, rel, code, m.start(), "std::" + m.group(1), "", STREAM_WRAPPER)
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
