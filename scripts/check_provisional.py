#!/usr/bin/env python3
"""Checks that docs/provisional.md and the stand-in markers of src/ agree,
and that no stand-in outlives the subsystem it waits for.

Every entry of docs/provisional.md is one line

    - [key] until <subsystem> (blocker: <symbol>): what stands in, and what is missing

and the code of that stand-in carries at least one comment marker

    stand-in [key] until <subsystem>

after "//", "/*", "*" (inside a block comment) or "#".  Keys are lower-case
words joined by "-".  The blocker is the name (a function, variable, type
or macro written by hand under src/) whose definition means that the
subsystem has landed.

The check fails when an entry has no marker, a marker has no entry, a
marker names another subsystem than its entry, a key names two entries, an
entry or a marker is malformed, or an entry's blocker is defined under src/
outside every stand-in (the item that follows a marker: the definition,
statement or table row after it, or the line it ends); so a line cannot
outlive its stand-in, a stand-in cannot go unlisted, and a stand-in whose
subsystem has landed is named.  The tree is read once.

    scripts/check_provisional.py [ROOT]     (default: this repository)
"""

import bisect
import os
import re
import sys

KEY = r"[a-z0-9]+(?:-[a-z0-9]+)*"
SYMBOL = r"[A-Za-z_][A-Za-z0-9_]*"
ENTRY_START = re.compile(r"^- \[(" + KEY + r")\] until ([^:]+?): \S")
ENTRY = re.compile(r"^- \[(" + KEY + r")\] until ([^:(]+?) \(blocker: (" + SYMBOL + r")\): \S")
MARKER_START = re.compile(r"(?://|/\*|\*|#)\s*stand-in \[")
MARKER = re.compile(r"(?://|/\*|\*|#)\s*stand-in \[(" + KEY + r")\] until (.+?)\s*(?:\*/.*)?$")
DOC = os.path.join("docs", "provisional.md")
C_LIKE = (".cpp", ".h", ".c", ".cc", ".hpp")
PYTHON = (".py",)


def read_entries(root, errors):
    """The entries of the document: key -> (line number, subsystem, blocker)."""
    entries = {}
    with open(os.path.join(root, DOC), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line[:1] in (" ", "\t") and line.strip():
                errors.append(f"{DOC}:{number}: an entry is one line; this one goes on")
                continue
            if not line.startswith("- "):
                continue
            m = ENTRY.match(line)
            if m is None:
                if ENTRY_START.match(line):
                    errors.append(f"{DOC}:{number}: entry has no blocker: write "
                                  f"\"- [key] until <subsystem> (blocker: <symbol>): \"")
                else:
                    errors.append(f"{DOC}:{number}: entry has no key: it must start with "
                                  f"\"- [key] until <subsystem> (blocker: <symbol>): \"")
                continue
            key, subsystem, blocker = m.group(1), m.group(2).strip(), m.group(3)
            if key in entries:
                errors.append(f"{DOC}:{number}: key [{key}] names two entries "
                              f"(also line {entries[key][0]})")
                continue
            entries[key] = (number, subsystem, blocker)
    return entries


def source_files(root):
    """(path relative to root, text) of every text file under src/."""
    for directory, subdirs, files in os.walk(os.path.join(root, "src")):
        subdirs.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            try:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
            except (UnicodeDecodeError, OSError):
                continue
            yield os.path.relpath(path, root), text


class Source:
    """One file: its text, where its lines start, and (for C and C++) the
    code with comments and literals blanked and the comments' spans."""

    # Raw strings first, then comments, then ordinary string and character literals.
    C_TOKENS = re.compile(r'R"([^(\s"\\]{0,16})\((?:.|\n)*?\)\1"'
                          r"|//[^\n]*|/\*(?:.|\n)*?\*/"
                          r'|"(?:\\.|[^"\\\n])*"'
                          r"|'(?:\\.|[^'\\\n])*'")

    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.line_starts = [0] + [m.end() for m in re.finditer(r"\n", text)]
        self.c_like = path.endswith(C_LIKE)
        self.python = path.endswith(PYTHON)
        self.comments = []
        self._code = None

    @property
    def code(self):
        if self._code is None:
            if self.c_like:
                self._code = self.C_TOKENS.sub(self._blank, self.text)
            elif self.python:
                self._code = re.sub(r"#[^\n]*", lambda m: " " * len(m.group(0)), self.text)
            else:
                self._code = self.text
        return self._code

    def _blank(self, m):
        token = m.group(0)
        if token.startswith(("//", "/*")):
            self.comments.append((m.start(), m.end()))
        return re.sub(r"[^\n]", " ", token)

    def line_of(self, offset):
        return bisect.bisect_right(self.line_starts, offset)

    def line_text(self, number, code=True):
        start = self.line_starts[number - 1]
        end = self.line_starts[number] - 1 if number < len(self.line_starts) else len(self.text)
        return (self.code if code else self.text)[start:end]

    # ---- what a marker covers ----

    def scope(self, number):
        """The lines (first, last) of the item a marker on line number stands on."""
        if self.c_like:
            return self._c_scope(number)
        if self.python:
            return self._python_scope(number)
        return self._next_line_scope(number)

    def _c_scope(self, number):
        code = self.code
        line_start = self.line_starts[number - 1]
        marker_at = line_start + len(self.line_text(number)) - len(self.line_text(number).lstrip())
        # The comment that holds the marker.
        starts = [c[0] for c in self.comments]
        i = bisect.bisect_right(starts, line_start + self.text[line_start:].find("stand-in")) - 1
        comment_start, comment_end = self.comments[i] if i >= 0 else (line_start, line_start)
        if code[line_start:comment_start].strip():
            begin = marker_at          # a marker at the end of a line stands on that line's item
        else:
            begin = comment_end        # one above an item stands on the item after it
        first_code = re.compile(r"\S").search(code, begin)
        if first_code is None:
            return number, number
        if code[first_code.start()] == "#":
            # A directive, with its continuation lines.
            end = first_code.start()
            while True:
                nl = code.find("\n", end)
                if nl < 0 or code[nl - 1] != "\\":
                    break
                end = nl + 1
            return number, self.line_of(nl if nl >= 0 else len(code))
        depth = 0
        parens = 0
        end = len(code)
        for m in re.compile(r"[{}();]").finditer(code, first_code.start()):
            c = m.group(0)
            if c == "(":
                parens += 1
            elif c == ")":
                parens -= 1
            elif c == "{":
                depth += 1
            elif c == "}":
                depth -= 1
                if depth <= 0:
                    end = m.start() if depth < 0 else m.end()
                    break
            elif depth == 0 and parens <= 0:
                end = m.end()
                break
        return number, self.line_of(max(end - 1, begin))

    def _python_scope(self, number):
        if self.line_text(number).strip():
            return number, number
        total = len(self.line_starts)
        n = number + 1
        while n <= total and not self.line_text(n).strip():
            n += 1
        if n > total:
            return number, number
        indent = len(self.line_text(n)) - len(self.line_text(n).lstrip())
        last = n
        for k in range(n + 1, total + 1):
            text = self.line_text(k)
            if not text.strip():
                continue
            if len(text) - len(text.lstrip()) <= indent:
                break
            last = k
        return number, last

    def _next_line_scope(self, number):
        total = len(self.line_starts)
        for n in range(number + 1, total + 1):
            text = self.line_text(n)
            if text.strip() and not text.lstrip().startswith("#"):
                return number, n
        return number, number

    # ---- where names are defined ----

    TYPE_PREFIX = re.compile(
        r"^(?!(?:return|extern|typedef|using|friend|throw|delete|new|goto|case|else|do|if|while|for|"
        r"switch|sizeof|namespace|template)\b)"
        r"(?:[A-Za-z_][\w:]*(?:<[^;{}()]*>)?[\s*&]+)+(?:\w+::)*$")
    QUALIFIED_ONLY = re.compile(r"^(?:\w+::)+$")

    def definitions(self, names):
        """(name, line) of each definition of one of names in this file."""
        if not names:
            return []
        code = self.code
        found = []
        pattern = re.compile(r"\b(" + "|".join(sorted(names, key=len, reverse=True)) + r")\b")
        for m in pattern.finditer(code):
            name, at = m.group(1), m.start()
            number = self.line_of(at)
            line = self.line_text(number)
            before = code[self.line_starts[number - 1]:at]
            after = code[m.end():]
            if (self.python and self._python_definition(before, after)) or \
               (self.c_like and self._c_definition(name, before, after, at)):
                found.append((name, number))
        return found

    @staticmethod
    def _python_definition(before, after):
        if re.fullmatch(r"\s*(?:async\s+)?def\s+", before) or re.fullmatch(r"\s*class\s+", before):
            return True
        return before == "" and re.match(r"\s*(?::[^=\n]*)?=(?!=)", after) is not None

    def _c_definition(self, name, before, after, at):
        stripped = before.lstrip()
        if stripped.startswith("#"):
            return re.fullmatch(r"\s*#\s*define\s+", before) is not None
        # struct, class, union or enum with a body.
        if re.search(r"\b(?:struct|class|union|enum(?:\s+class)?)\s+(?:\w+\s+)*$", before):
            head = re.match(r"[^;{()]*", after).group(0)
            return after[len(head):len(head) + 1] == "{" and not re.search(r"[=,]", head)
        if re.fullmatch(r"\s*using\s+", before):
            return re.match(r"\s*=", after) is not None
        if self._in_typedef(at):
            return re.match(r"\s*(?:\[[^\]]*\]\s*)*;", after) is not None or \
                (re.search(r"\(\s*\*\s*$", before) is not None and re.match(r"\s*\)", after) is not None)
        # Functions and file-scope variables start at the first column.
        if before[:1].isspace():
            return False
        if before and not (self.TYPE_PREFIX.match(before) or self.QUALIFIED_ONLY.match(before)):
            return False
        paren = re.match(r"\s*\(", after)
        if paren:
            close = self._matching_paren(after, paren.end() - 1)
            if close < 0:
                return False
            rest = re.match(r"(?:\s|const\b|noexcept\b|override\b|final\b|->[^{;]*|"
                            r"__attribute__\s*\(\(.*?\)\))*", after[close + 1:], re.S)
            nxt = after[close + 1 + rest.end():close + 2 + rest.end()]
            return nxt == "{" or (nxt == ":" and after[close + 2 + rest.end():][:1] != ":")
        if not before or self.QUALIFIED_ONLY.match(before):
            return False
        return re.match(r"\s*(?:\[[^\]]*\]\s*)*[=;{,]", after) is not None

    def _in_typedef(self, at):
        start = max(self.code.rfind(";", 0, at), self.code.rfind("}", 0, at), self.code.rfind("{", 0, at))
        statement = self.code[start + 1:at]
        # A typedef of a struct with a body: its name follows the closing brace.
        if re.fullmatch(r"\s*", statement) and self.code[start:start + 1] == "}":
            opening = self._matching_open(start)
            if opening >= 0:
                head = self.code[max(self.code.rfind(";", 0, opening), self.code.rfind("}", 0, opening)) + 1:opening]
                return re.match(r"\s*typedef\b", head) is not None
        return re.match(r"\s*typedef\b", statement) is not None

    def _matching_open(self, close):
        depth = 0
        for i in range(close, -1, -1):
            c = self.code[i]
            if c == "}":
                depth += 1
            elif c == "{":
                depth -= 1
                if depth == 0:
                    return i
        return -1

    @staticmethod
    def _matching_paren(text, open_at):
        depth = 0
        for m in re.compile(r"[()]").finditer(text, open_at):
            depth += 1 if m.group(0) == "(" else -1
            if depth == 0:
                return m.start()
        return -1


def read_sources(root, blockers, errors):
    """One pass over src/: the markers (key -> [(place, subsystem)]), the
    lines that stand-ins cover (path -> [(first, last)]) and the definitions
    of the blockers (name -> [place])."""
    markers = {}
    covered = {}
    defined = {}
    for path, text in source_files(root):
        if "stand-in [" not in text and not any(b in text for b in blockers):
            continue
        source = Source(path, text)
        for number, line in enumerate(text.split("\n"), 1):
            if MARKER_START.search(line) is None:
                continue
            place = f"{path}:{number}"
            m = MARKER.search(line)
            if m is None:
                errors.append(f"{place}: malformed marker: write \"stand-in [key] until <subsystem>\"")
                continue
            markers.setdefault(m.group(1), []).append((place, m.group(2).strip()))
            covered.setdefault(path, []).append(source.scope(number))
        present = {b for b in blockers if b in text}
        for name, number in source.definitions(present):
            if not any(first <= number <= last for first, last in covered.get(path, [])):
                defined.setdefault(name, []).append(f"{path}:{number}")
    return markers, defined


def check(root):
    errors = []
    entries = read_entries(root, errors)
    blockers = {blocker for _, _, blocker in entries.values()}
    markers, defined = read_sources(root, blockers, errors)
    for key, (number, subsystem, blocker) in entries.items():
        if key not in markers:
            errors.append(f"{DOC}:{number}: entry [{key}] has no marker in src/ "
                          f"(\"stand-in [{key}] until {subsystem}\")")
        if blocker in defined:
            errors.append(f"{DOC}:{number}: entry [{key}] waits for {blocker}, which is now defined at "
                          f"{', '.join(defined[blocker])} outside any stand-in: what it waited for "
                          f"({subsystem}) has landed, so the stand-in must be replaced")
    for key, places in sorted(markers.items()):
        if key not in entries:
            for place, _ in places:
                errors.append(f"{place}: marker [{key}] has no entry in {DOC}")
            continue
        number, subsystem, _ = entries[key]
        for place, marked in places:
            if marked != subsystem:
                errors.append(f"{place}: marker [{key}] says until {marked}, "
                              f"its entry ({DOC}:{number}) until {subsystem}")
    return entries, markers, errors


def main(argv):
    if len(argv) > 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    entries, markers, errors = check(root)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        return 1
    print(f"{DOC}: {len(entries)} entries, "
          f"{sum(len(p) for p in markers.values())} markers agree, no blocker has landed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
