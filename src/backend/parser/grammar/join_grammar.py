#!/usr/bin/env python3
"""join_grammar.py: assemble the one bison input of the SQL grammar from its
fragment files (layout and rules in docs/parser.md).

Run by the build: join_grammar.py OUTPUT EPILOGUE FRAGMENT...
Each fragment is a declarations section, optionally followed by a line that
is exactly "%%" and the fragment's rules.  The output is the declarations of
all fragments in the given order, "%%", the rules of all fragments in order,
"%%" and the epilogue file (C++ code).

A declarations line "%stmt NAME" is not passed to bison: it names a statement
nonterminal of the fragment.  The rules line "%statements" (exactly one, in
the statement-list fragment) is replaced by one "NAME |" line per collected
statement, in fragment order, so a statement family joins the statement list
by existing, and a missing fragment leaves no dangling reference.

Every shift/reduce conflict that the precedence declarations leave open is
annotated with "%expect N" on the rule that would be reduced, with the
reason for shifting.  The joiner declares their sum as the grammar's global
"%expect", so a conflict without an annotation fails the build.

The output is rewritten only when its text changes.
"""

import os
import re
import sys

STMT_RE = re.compile(r'^%stmt\s+([A-Za-z_][A-Za-z0-9_]*)\s*$')
EXPECT_RE = re.compile(r'%expect\s+(\d+)')


def split_fragment(path):
    with open(path) as f:
        lines = f.read().splitlines()
    decls, rules, stmts = [], [], []
    target = decls
    for lineno, line in enumerate(lines, 1):
        if line.strip() == '%%':
            if target is rules:
                sys.exit('%s:%d: a fragment has at most one %%%% line' % (path, lineno))
            target = rules
            continue
        if target is decls and line.startswith('%stmt'):
            m = STMT_RE.match(line)
            if not m:
                sys.exit('%s:%d: expected "%%stmt NAME"' % (path, lineno))
            stmts.append(m.group(1))
            continue
        target.append(line)
    return decls, rules, stmts


def main():
    if len(sys.argv) < 4:
        sys.exit('usage: join_grammar.py OUTPUT EPILOGUE FRAGMENT...')
    output, epilogue, fragments = sys.argv[1], sys.argv[2], sys.argv[3:]
    decls, rules, stmts = [], [], []
    for path in fragments:
        d, r, s = split_fragment(path)
        name = os.path.basename(path)
        decls.append('/* ---- %s ---- */' % name)
        decls.extend(d)
        if r:
            rules.append('/* ---- %s ---- */' % name)
            rules.extend(r)
        for stmt in s:
            if stmt in stmts:
                sys.exit('%s: statement %s is listed twice' % (path, stmt))
            stmts.append(stmt)
    places = [i for i, line in enumerate(rules) if line.strip() == '%statements']
    if len(places) != 1:
        sys.exit('join_grammar.py: the rules must hold exactly one %statements line')
    rules[places[0]:places[0] + 1] = ['    %s |' % s for s in stmts]
    expected = sum(int(n) for line in rules for n in EXPECT_RE.findall(line))
    decls.append('%%expect %d' % expected)
    with open(epilogue) as f:
        tail = f.read()
    text = '\n'.join(decls) + '\n%%\n' + '\n'.join(rules) + '\n%%\n' + tail
    try:
        with open(output) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(output) or '.', exist_ok=True)
    with open(output + '.tmp', 'w') as f:
        f.write(text)
    os.replace(output + '.tmp', output)


if __name__ == '__main__':
    main()
