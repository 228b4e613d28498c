#!/usr/bin/env python3
"""gen_sql_syntax.py: the table of SQL commands that vqterm's \\h shows,
generated from sql_syntax.dat and checked against the grammar's keyword list.

    gen_sql_syntax.py DATAFILE KEYWORDLIST OUTPUT

Each command becomes a row {name, description, synopsis builder}; the
builder appends the synopsis as one format in which every lower-case word
and every caption line ("where ... :", "and ... :") is a "%s" filled with
that text.  The build fails, naming the line, when the data break a rule:
160 commands in byte order, the synopses of ABORT, RESET and ALTER
COLLATION as the terminal documents them, SELECT, TABLE and WITH with one
synopsis, and every upper-case word a keyword of the list or a listed
exception (an exception that is a keyword, or that no synopsis uses, fails
too), so a misspelt keyword never reaches the help.  OUTPUT is rewritten
only when its text changes.
"""

import os
import re
import sys

COMMAND_COUNT = 160
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# Synopses the terminal's documentation quotes: (format, placeholder words).
DOCUMENTED = {
    "ABORT": ("ABORT [ WORK | TRANSACTION ]", []),
    "RESET": ("RESET %s\nRESET ALL", ["configuration_parameter"]),
    "ALTER COLLATION": ("ALTER COLLATION %s RENAME TO %s\nALTER COLLATION %s OWNER TO %s\n"
                        "ALTER COLLATION %s SET SCHEMA %s",
                        ["name", "new_name", "name", "new_owner", "name", "new_schema"]),
}
SHARED = ("SELECT", "TABLE", "WITH")


def fail(path, lineno, msg):
    sys.exit("%s:%d: %s" % (path, lineno, msg))


def read_keywords(path):
    words = set()
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                words.add(line.split()[0].upper())
    return words


def read_data(path):
    """The commands as [name, description, synopsis lines, reference, line] and the exceptions."""
    commands = []
    exceptions = {}
    with open(path) as f:
        lines = f.read().split("\n")
    for lineno, line in enumerate(lines, 1):
        if line.startswith("#"):
            continue
        if line.startswith("! "):
            for word in line[2:].split():
                exceptions[word] = lineno
        elif line.startswith("= "):
            commands.append([line[2:], None, [], None, lineno])
        elif not commands:
            if line.strip():
                fail(path, lineno, "text before the first command")
        elif line.startswith(": "):
            if commands[-1][1] is not None:
                fail(path, lineno, "a second description")
            commands[-1][1] = line[2:]
        elif line.startswith("@ "):
            commands[-1][3] = (line[2:], lineno)
        else:
            commands[-1][2].append((line, lineno))
    return commands, exceptions


def format_synopsis(path, lines, keywords, exceptions, used):
    """The synopsis as a format and its placeholder texts."""
    out = []
    args = []
    for line, lineno in lines:
        if "%" in line or "\\" in line or '"' in line:
            fail(path, lineno, "a synopsis holds no '%', backslash or double quote")
        stripped = line.strip()
        if (stripped.startswith("where ") or stripped.startswith("and ")) and stripped.endswith(":"):
            out.append(line[:len(line) - len(line.lstrip())] + "%s")
            args.append(stripped)
            continue
        pieces = []
        at = 0
        for m in WORD.finditer(line):
            pieces.append(line[at:m.start()])
            word = m.group(0)
            if re.fullmatch(r"[a-z_][a-z0-9_]*", word):
                pieces.append("%s")
                args.append(word)
            elif re.fullmatch(r"[A-Z_][A-Z0-9_]*", word):
                if word in exceptions:
                    used.add(word)
                elif word not in keywords:
                    fail(path, lineno, "%s is no keyword of the grammar and no listed exception" % word)
                pieces.append(word)
            else:
                fail(path, lineno, "%s mixes upper and lower case" % word)
            at = m.end()
        pieces.append(line[at:])
        out.append("".join(pieces))
    return "\n".join(out), tuple(args)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n\"\n\t\t\"") + '"'


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: gen_sql_syntax.py DATAFILE KEYWORDLIST OUTPUT")
    path, keyword_path, output = sys.argv[1:]
    keywords = read_keywords(keyword_path)
    commands, exceptions = read_data(path)
    for word, lineno in exceptions.items():
        if word in keywords:
            fail(path, lineno, "%s is a keyword; it needs no exception" % word)
    if len(commands) != COMMAND_COUNT:
        fail(path, 1, "%d commands instead of %d" % (len(commands), COMMAND_COUNT))
    names = [c[0] for c in commands]
    for (a, b), cmd in zip(zip(names, names[1:]), commands[1:]):
        if a.encode() >= b.encode():
            fail(path, cmd[4], "%s does not follow %s in byte order" % (b, a))
    by_name = {c[0]: c for c in commands}
    used = set()
    synopses = {}
    for name, description, lines, reference, lineno in commands:
        if not re.fullmatch(r"[A-Z]+( [A-Z]+)*", name):
            fail(path, lineno, "a command name is upper-case words separated by single blanks")
        if description is None or not description or "%" in description or '"' in description:
            fail(path, lineno, "%s needs a one-line description without '%%' or double quotes" % name)
        if reference:
            target = by_name.get(reference[0])
            if target is None or target[3] is not None:
                fail(path, reference[1], "%s is no command with a synopsis of its own" % reference[0])
            if lines and any(text.strip() for text, _ in lines):
                fail(path, reference[1], "a command with @ has no synopsis lines")
            lines = target[2]
        while lines and not lines[-1][0].strip():
            lines = lines[:-1]
        if not lines:
            fail(path, lineno, "%s has no synopsis" % name)
        synopses[name] = format_synopsis(path, lines, keywords, exceptions, used)
    for word, lineno in exceptions.items():
        if word not in used:
            fail(path, lineno, "the exception %s is used by no synopsis" % word)
    for name, want in DOCUMENTED.items():
        if synopses.get(name) != (want[0], tuple(want[1])):
            fail(path, by_name[name][4] if name in by_name else 1,
                 "the synopsis of %s differs from the documented one" % name)
    if len({synopses.get(n) for n in SHARED}) != 1:
        fail(path, 1, "SELECT, TABLE and WITH must share one synopsis")

    text = ["/* Generated by gen_sql_syntax.py from sql_syntax.dat; do not edit. */", ""]
    for i, (name, _, _, _, _) in enumerate(commands):
        fmt, args = synopses[name]
        call = ", ".join([c_string(fmt)] + [c_string(a) for a in args])
        text.append("static void\nsql_synopsis_%d(WQbuffer buf)\n{\n\tWQbufferAppend(buf, %s);\n}\n" % (i, call))
    text.append("const SqlHelpEntry sqlHelpTable[] = {")
    for i, (name, description, _, _, _) in enumerate(commands):
        text.append("\t{%s, %s, sql_synopsis_%d}," % (c_string(name), c_string(description), i))
    text.append("\t{nullptr, nullptr, nullptr}")
    text.append("};")
    text.append("const int sqlHelpCount = %d;" % len(commands))
    result = "\n".join(text) + "\n"
    try:
        with open(output) as f:
            if f.read() == result:
                return
    except OSError:
        pass
    tmp = output + ".tmp"
    with open(tmp, "w") as f:
        f.write(result)
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
