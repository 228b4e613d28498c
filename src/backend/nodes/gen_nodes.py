#!/usr/bin/env python3
"""gen_nodes.py: derive the node headers and the generic tree operations
from the one declaration of the node kinds (src/include/nodes/nodekinds.decl).

Run by the build: gen_nodes.py DECLFILE OUTDIR.  It writes, under OUTDIR:
  nodetags.gen.h            the NodeTag enumeration (every tag by name)
  noderecords.gen.h         forward declarations of the records
  <header>.gen.h            the record structs of each header group
  copyfuncs.gen.inc         one copier per kind, and the shared head steps
  copyfuncs.switch.gen.inc  the case labels of copyObject's dispatch
  equalfuncs.gen.inc        one comparer per kind, and the shared head steps
  equalfuncs.switch.gen.inc the case labels of equal's dispatch
  nodekinds.gen.inc         the table of every tag with its operations
  outfuncs.gen.inc          one text writer per kind, and the shared head steps
  outfuncs.switch.gen.inc   the case labels of the writer's dispatch
  readfuncs.gen.inc         one text reader per readable kind
  readfuncs.table.gen.inc   the labels of the readable kinds with their readers
  nodetest.gen.inc          test support: fill, touch, strict compare, pointer
                            collection, what the reader gives back, per kind
                            (unit tests only)

A file is rewritten only when its text changes, so a declaration edit
recompiles only what depends on the outputs that changed.  Each operation is
one emit_* function over the same model; a new operation is another such
function plus its file in OUTPUTS.
"""

import os
import re
import sys

# Field classes: C type (None: taken from the class argument), whether the
# equality ignores the class, and whether it is a plain scalar (copied by
# assignment, compared with !=).
SCALARS = {
    'int32': 'int32', 'int16': 'int16', 'uint32': 'uint32', 'Oid': 'Oid',
    'location': 'int32', 'long': 'int32', 'bool': 'bool', 'char': 'char',
    'cost': 'Cost', 'count': 'double', 'fraction': 'Selectivity',
}
IGNORED_BY_EQUAL = {'location', 'cost', 'count', 'fraction', 'plain'}
CLASSES = set(SCALARS) | {'code', 'text', 'node', 'link', 'relids', 'datum',
                          'array', 'value', 'plain', 'opaque'}
ARRAY_ELEMENTS = {'int16', 'Oid', 'int32', 'bool'}
OPS = ('copy', 'equal', 'write', 'read')
FIELD_FLAGS = {'noequal', 'nowrite', 'readzero'}
FIELD_KEYS = {'copy': {'reset', 'ifcount'}, 'fmt': None, 'textname': None,
              'textafter': None, 'outfn': None, 'readfn': None, 'variant': None}
KIND_KEYS = {'base', 'label', 'ops', 'fn', 'text_order', 'writer', 'reader',
             'outprep', 'variant'}


class DeclError(Exception):
    pass


class Field:
    def __init__(self, owner, name, spec, flags, lineno):
        self.owner = owner
        self.name = name
        self.lineno = lineno
        parts = spec.split(':')
        self.cls = parts[0]
        self.args = parts[1:]
        self.flags = set()
        self.keys = {}
        if self.cls not in CLASSES:
            raise DeclError('unknown field class "%s"' % self.cls)
        for f in flags:
            if '=' in f:
                k, v = f.split('=', 1)
                if k not in FIELD_KEYS:
                    raise DeclError('unknown field attribute "%s"' % k)
                allowed = FIELD_KEYS[k]
                if allowed is not None and v not in allowed:
                    raise DeclError('bad value "%s" for %s' % (v, k))
                self.keys[k] = v
            elif f in FIELD_FLAGS:
                self.flags.add(f)
            else:
                raise DeclError('unknown field flag "%s"' % f)
        self.ctype = self._ctype()

    def _ctype(self):
        c, a = self.cls, self.args
        if c in SCALARS:
            return SCALARS[c]
        if c == 'code':
            return a[0] if a else 'int32'
        if c == 'text':
            return 'char *'
        if c in ('node', 'link'):
            if len(a) != 1:
                raise DeclError('%s needs a record type' % c)
            return a[0] + ' *'
        if c == 'relids':
            return 'Bitmapset *'
        if c == 'datum':
            if len(a) != 3:
                raise DeclError('datum needs length, by-value and is-null fields')
            return 'Datum'
        if c == 'array':
            if len(a) != 2 or a[0] not in ARRAY_ELEMENTS:
                raise DeclError('array needs an element type and a count')
            return a[0] + ' *'
        if c == 'value':
            return 'Value'
        if c in ('plain', 'opaque'):
            if len(a) != 1:
                raise DeclError('%s needs a C type' % c)
            return a[0].replace('*', ' *')
        raise DeclError('no C type for class %s' % c)

    @property
    def ignored_by_equal(self):
        return (self.cls in IGNORED_BY_EQUAL or 'noequal' in self.flags
                or self.keys.get('copy') == 'reset')

    def count_expr(self, obj):
        """C expression for the length of an array field of record obj."""
        cnt = self.args[1]
        if cnt.startswith('@'):
            return 'list_length(%s->%s)' % (obj, cnt[1:])
        return '%s->%s' % (obj, cnt)


class Kind:
    def __init__(self, name, tag, header, lineno):
        self.name = name
        self.tag = tag
        self.header = header
        self.lineno = lineno
        self.fields = []            # own fields, record order
        self.base = None            # name of the head it starts with
        self.label = None
        self.ops = set()
        self.record = True          # a struct is declared here
        self.abstract = False       # a head only, never allocated
        self.manual = False         # record and operations written by hand
        self.fn = name
        self.text_order = None
        self.used_as_base = False
        self.writer = 'gen'         # hand: the per-kind writer is hand-written
        self.reader = 'gen'         # hand: the per-kind reader is hand-written
        self.outprep = None         # function the writer applies to the node first
        self.variant = None         # code field choosing which variant fields are in the text

    def chain(self, kinds):
        """Heads from the outermost down to this kind."""
        out = []
        k = self
        while k is not None:
            out.append(k)
            k = kinds[k.base] if k.base else None
        return list(reversed(out))

    def all_fields(self, kinds):
        return [f for k in self.chain(kinds) for f in k.fields]


def parse(path):
    kinds = {}
    order = []
    headers = []
    header = None
    default_ops = set()
    cur = None
    with open(path) as fp:
        lines = fp.read().split('\n')
    for lineno, raw in enumerate(lines, 1):
        line = raw.split('#', 1)[0].rstrip()
        if not line.strip():
            continue
        words = line.split()
        try:
            if not raw[0].isspace():
                cur = None
                if words[0] == 'header':
                    header = words[1]
                    headers.append(header)
                    default_ops = set()
                    for w in words[2:]:
                        k, v = w.split('=', 1)
                        if k != 'ops':
                            raise DeclError('unknown header attribute "%s"' % k)
                        default_ops = parse_ops(v)
                    continue
                if header is None:
                    raise DeclError('declaration before the first header line')
                if words[0] in ('tag', 'kind', 'abstract'):
                    name = words[1]
                    rest = words[2:]
                    tag = None
                    if words[0] != 'abstract':
                        tag = int(words[2])
                        rest = words[3:]
                    if name in kinds:
                        raise DeclError('"%s" declared twice' % name)
                    k = Kind(name, tag, header, lineno)
                    k.ops = set(default_ops) if words[0] == 'kind' else set()
                    if words[0] == 'tag':
                        k.record = False
                    if words[0] == 'abstract':
                        k.abstract = True
                    for w in rest:
                        if '=' not in w:
                            if w == 'manual' and words[0] == 'tag':
                                k.manual = True
                            elif w == 'abstract' and words[0] == 'kind':
                                k.abstract = True
                                k.ops = set()
                            else:
                                raise DeclError('unknown word "%s"' % w)
                            continue
                        key, v = w.split('=', 1)
                        if key not in KIND_KEYS:
                            raise DeclError('unknown kind attribute "%s"' % key)
                        if key == 'ops':
                            k.ops = parse_ops(v)
                        elif key == 'base':
                            k.base = v
                        elif key == 'label':
                            k.label = v
                        elif key == 'fn':
                            k.fn = v
                        elif key == 'text_order':
                            k.text_order = v.split(',')
                        elif key in ('writer', 'reader'):
                            if v not in ('gen', 'hand'):
                                raise DeclError('%s must be gen or hand' % key)
                            setattr(k, key, v)
                        elif key == 'outprep':
                            k.outprep = v
                        elif key == 'variant':
                            k.variant = v
                    if k.record:
                        cur = k
                    kinds[name] = k
                    order.append(k)
                    continue
                raise DeclError('unknown line "%s"' % words[0])
            if cur is None:
                raise DeclError('field line outside a kind')
            cur.fields.append(Field(cur, words[0], words[1], words[2:], lineno))
        except (DeclError, ValueError, IndexError) as e:
            raise SystemExit('%s:%d: %s' % (path, lineno, e))
    check(kinds, order, path)
    return kinds, order, headers


def parse_ops(v):
    ops = set(x for x in v.split(',') if x)
    bad = ops - set(OPS)
    if bad:
        raise DeclError('unknown operation(s) %s' % ','.join(sorted(bad)))
    return ops


def check(kinds, order, path):
    """Rules the generated code relies on; a violation stops the build."""
    tags = {}

    def fail(k, msg):
        raise SystemExit('%s:%d: %s: %s' % (path, k.lineno, k.name, msg))

    for k in order:
        if k.tag is not None:
            if k.tag <= 0:
                fail(k, 'tag must be positive')
            if k.tag in tags:
                fail(k, 'tag %d already used by %s' % (k.tag, tags[k.tag]))
            tags[k.tag] = k.name
        if k.base:
            if k.base not in kinds or not kinds[k.base].record:
                fail(k, 'unknown head "%s"' % k.base)
            if order.index(kinds[k.base]) > order.index(k):
                fail(k, 'head "%s" must be declared first' % k.base)
            kinds[k.base].used_as_base = True
        if ('read' in k.ops or 'write' in k.ops) and not k.label and not k.manual:
            fail(k, 'text operations need a label')
        if 'read' in k.ops and 'write' not in k.ops:
            fail(k, 'a kind that is read must be written')
        if not k.record:
            continue
        allf = k.all_fields(kinds)
        names = [f.name for f in allf]
        own = [f.name for f in k.fields]
        if len(set(own)) != len(own):
            fail(k, 'a field is declared twice')
        for f in k.fields:
            if f.cls == 'opaque' and k.ops & {'copy', 'equal'}:
                fail(k, 'opaque field %s in a kind that is copied' % f.name)
            if f.cls == 'array' and 'equal' in k.ops:
                fail(k, 'arrays are not compared (field %s)' % f.name)
            if f.cls == 'array':
                cnt = f.args[1].lstrip('@')
                if cnt not in names[:names.index(f.name)]:
                    fail(k, 'count %s of %s must come first' % (cnt, f.name))
            if f.cls == 'datum':
                for dep in f.args:
                    if dep not in names:
                        fail(k, 'datum %s refers to unknown %s' % (f.name, dep))
            if 'textafter' in f.keys and f.keys['textafter'] not in names:
                fail(k, 'textafter of %s names no field' % f.name)
            if f.keys.get('copy') == 'ifcount' and f.cls != 'array':
                fail(k, 'copy=ifcount applies to arrays only')
            if 'variant' in f.keys and not k.variant:
                fail(k, 'variant field %s in a kind without variant=' % f.name)
        if k.text_order:
            unknown = set(k.text_order) - set(names)
            if unknown:
                fail(k, 'text_order names unknown fields %s' % sorted(unknown))
            missing = [n for n in names if n not in k.text_order and
                       written(allf[names.index(n)])]
            if missing:
                fail(k, 'text_order leaves out written fields %s' % missing)
        if 'write' in k.ops and k.writer == 'gen':
            for f in k.fields:
                if f.cls == 'plain' and 'nowrite' not in f.flags:
                    fail(k, 'plain field %s must be nowrite' % f.name)
        if 'read' in k.ops and k.reader == 'gen':
            for f in allf:
                if written(f) and 'readfn' not in f.keys and \
                        f.cls not in READ_CLASSES:
                    fail(k, 'no reading rule for field %s of class %s' % (f.name, f.cls))


# ---------------------------------------------------------------------------
# output helpers

HEADER_NOTE = ('/* Generated by src/backend/nodes/gen_nodes.py from '
               'src/include/nodes/nodekinds.decl; do not edit. */\n')


def record_kinds(order):
    return [k for k in order if k.record]


def allocated(k):
    return k.record and not k.abstract and k.tag is not None


def c_decl(ctype, name):
    if ctype.endswith('*'):
        return '%s%s' % (ctype, name)
    return '%s %s' % (ctype, name)


def emit_tags(kinds, order):
    # The definition repeats the fixed underlying type of the declaration in
    # nodes/nodetag.h; including it first makes a mismatch a compile error.
    out = [HEADER_NOTE,
           '#ifndef VQ_NODETAGS_GEN_H\n#define VQ_NODETAGS_GEN_H\n\n',
           '#include "nodes/nodetag.h"\n\n',
           'enum NodeTag : int32\n{\n\tT_Invalid = 0,\n']
    for k in sorted((k for k in order if k.tag is not None), key=lambda k: k.tag):
        out.append('\tT_%s = %d,\n' % (k.name, k.tag))
    out.append('};\n\n#endif\n')
    return ''.join(out)


def emit_records(kinds, order):
    # Apart from the tag list: a kind that only adds a tag leaves this file,
    # and so the many files that see only the records, untouched.
    out = [HEADER_NOTE,
           '#ifndef VQ_NODERECORDS_GEN_H\n#define VQ_NODERECORDS_GEN_H\n\n',
           '/* The records of the node kinds declared with the tree nodes. */\n']
    for k in record_kinds(order):
        out.append('struct %s;\n' % k.name)
    out.append('\n#endif\n')
    return ''.join(out)


def emit_structs(kinds, order, header):
    guard = 'VQ_%s_GEN_H' % header.upper()
    out = [HEADER_NOTE, '#ifndef %s\n#define %s\n\n' % (guard, guard)]
    for k in record_kinds(order):
        if k.header != header:
            continue
        base = k.base or 'Node'
        out.append('struct %s : %s\n{\n' % (k.name, base))
        for f in k.fields:
            out.append('\t%s;\n' % c_decl(f.ctype, f.name))
        out.append('};\n\n')
    out.append('#endif\n')
    return ''.join(out)


def needs_step(k, op, kinds, order):
    """Whether a head's shared step is needed: some allocated kind that
    starts with it has the operation."""
    if not k.used_as_base:
        return False
    return any(op in d.ops and allocated(d) and k in d.chain(kinds)
               for d in order if d.record)


# --- deep copy --------------------------------------------------------------

def copy_field(f, src='from', dst='newnode'):
    n = f.name
    c = f.cls
    if f.keys.get('copy') == 'reset':
        return ['\t/* %s starts empty in every copy */\n' % n]
    if c in SCALARS or c in ('code', 'link', 'plain'):
        return ['\t%s->%s = %s->%s;\n' % (dst, n, src, n)]
    if c == 'text':
        return ['\t%s->%s = %s->%s ? pstrdup(%s->%s) : nullptr;\n' % (dst, n, src, n, src, n)]
    if c == 'node':
        return ['\t%s->%s = copyObject(%s->%s);\n' % (dst, n, src, n)]
    if c == 'relids':
        return ['\t%s->%s = bms_copy(%s->%s);\n' % (dst, n, src, n)]
    if c == 'datum':
        ln, byval, isnull = f.args
        return ['\tif (%s->%s || %s->%s)\n' % (src, byval, src, isnull),
                '\t\t%s->%s = %s->%s;\n' % (dst, n, src, n),
                '\telse\n',
                '\t\t%s->%s = datumCopy(%s->%s, false, %s->%s);\n' % (dst, n, src, n, src, ln)]
    if c == 'array':
        elem = f.args[0]
        cond = '' if f.keys.get('copy') == 'ifcount' else 'always'
        cnt = f.count_expr(src)
        lines = ['\t{\n', '\t\tint\t\t\tn = %s;\n\n' % cnt]
        if cond == 'always':
            lines.append('\t\t%s->%s = (%s *) palloc(n * sizeof(%s));\n' % (dst, n, elem, elem))
            lines.append('\t\tif (n > 0)\n\t\t\tmemcpy(%s->%s, %s->%s, n * sizeof(%s));\n'
                         % (dst, n, src, n, elem))
        else:
            lines.append('\t\tif (n > 0)\n\t\t{\n')
            lines.append('\t\t\t%s->%s = (%s *) palloc(n * sizeof(%s));\n' % (dst, n, elem, elem))
            lines.append('\t\t\tmemcpy(%s->%s, %s->%s, n * sizeof(%s));\n\t\t}\n'
                         % (dst, n, src, n, elem))
        lines.append('\t}\n')
        return lines
    if c == 'value':
        return ['\tif (!CopyValuePayload(&%s->%s, &%s->%s))\n' % (dst, n, src, n),
                '\t\telog(ERROR, "unrecognized node type: %%d", (int) %s->%s.type);\n' % (src, n)]
    raise SystemExit('no copy rule for class %s' % c)


def emit_copy_switch(kinds, order):
    out = [HEADER_NOTE]
    for k in record_kinds(order):
        if 'copy' in k.ops and allocated(k):
            out.append('\t\tcase T_%s:\n\t\t\tretval = _copy%s((const %s *) from);\n\t\t\tbreak;\n'
                       % (k.name, k.fn, k.name))
    return ''.join(out)


# --- equality ---------------------------------------------------------------

def equal_field(f):
    n = f.name
    c = f.cls
    if f.ignored_by_equal:
        return []
    if c in SCALARS or c in ('code', 'link'):
        return ['\tif (a->%s != b->%s)\n\t\treturn false;\n' % (n, n)]
    if c == 'text':
        return ['\tif (!equalstr(a->%s, b->%s))\n\t\treturn false;\n' % (n, n)]
    if c == 'node':
        return ['\tif (!equal(a->%s, b->%s))\n\t\treturn false;\n' % (n, n)]
    if c == 'relids':
        return ['\tif (!bms_equal(a->%s, b->%s))\n\t\treturn false;\n' % (n, n)]
    if c == 'value':
        return ['\tif (!_equalEmbeddedValue(&a->%s, &b->%s))\n\t\treturn false;\n' % (n, n)]
    if c == 'datum':
        return []           # compared last, see equal_datums
    raise SystemExit('no equality rule for class %s' % c)


def equal_datums(fields):
    out = []
    for f in fields:
        if f.cls == 'datum' and not f.ignored_by_equal:
            ln, byval, isnull = f.args
            out.append('\t/* the value word means nothing in a null constant */\n')
            out.append('\tif (!a->%s && !datumIsEqual(a->%s, b->%s, a->%s, a->%s))\n'
                       '\t\treturn false;\n' % (isnull, f.name, f.name, byval, ln))
    return out


def emit_equal_switch(kinds, order):
    out = [HEADER_NOTE]
    for k in record_kinds(order):
        if 'equal' in k.ops and allocated(k):
            out.append('\t\tcase T_%s:\n\t\t\tretval = _equal%s((const %s *) a, (const %s *) b);\n'
                       '\t\t\tbreak;\n' % (k.name, k.fn, k.name, k.name))
    return ''.join(out)


# --- the shared skeleton of the per-kind families ------------------------------

class Family:
    """What one generic operation emits around the per-field rules.

    For every head that an allocated kind with the operation starts with, a
    shared step (static function NAMEFields) handling the head's fields after
    calling its own head's step; then one function per kind that calls the
    step of its head (or its own step, when it is a head itself) and handles
    its own fields.
    """

    def __init__(self, op, step_sig, step_call, step_end, kind_sig, kind_begin,
                 kind_end, unused, field, tail):
        self.op = op
        self.step_end = step_end      # closing statements of a shared step
        self.step_sig = step_sig      # name -> signature of the shared step
        self.step_call = step_call    # name -> statement calling the step
        self.kind_sig = kind_sig      # kind -> signature of the kind's function
        self.kind_begin = kind_begin  # kind -> opening statements
        self.kind_end = kind_end      # closing statements of both
        self.unused = unused          # statements for a kind without fields
        self.field = field            # field -> lines
        self.tail = tail              # own fields -> lines after all fields


def emit_family(fam, kinds, order):
    def has_fields(name):
        return bool(kinds[name].all_fields(kinds))

    def own_part(k):
        lines = [fam.step_call(k.base)] if k.base and has_fields(k.base) else []
        for f in k.fields:
            lines.extend(fam.field(f))
        return lines + fam.tail(k.fields)

    out = [HEADER_NOTE]
    for k in record_kinds(order):
        if needs_step(k, fam.op, kinds, order) and has_fields(k.name):
            out.append(fam.step_sig(k.name) + '\n{\n')
            out.extend(own_part(k))
            out.append(fam.step_end + '}\n\n')
    for k in record_kinds(order):
        if fam.op not in k.ops or not allocated(k):
            continue
        out.append(fam.kind_sig(k) + '\n{\n' + fam.kind_begin(k))
        if not has_fields(k.name):
            out.append(fam.unused)
        elif needs_step(k, fam.op, kinds, order):
            out.append(fam.step_call(k.name))
        else:
            out.extend(own_part(k))
        out.append(fam.kind_end + '}\n\n')
    return ''.join(out)


COPY = Family(
    'copy',
    step_sig=lambda n: 'static void\n_copy%sFields(const %s *from, %s *newnode)' % (n, n, n),
    step_call=lambda n: '\t_copy%sFields(from, newnode);\n' % n,
    step_end='',
    kind_sig=lambda k: 'static %s *\n_copy%s(const %s *from)' % (k.name, k.fn, k.name),
    kind_begin=lambda k: '\t%s *newnode = makeNode(%s);\n\n' % (k.name, k.name),
    kind_end='\treturn newnode;\n',
    unused='\t(void) from;\n',
    field=copy_field,
    tail=lambda fields: [])

EQUAL = Family(
    'equal',
    step_sig=lambda n: 'static bool\n_equal%sFields(const %s *a, const %s *b)' % (n, n, n),
    step_call=lambda n: '\tif (!_equal%sFields(a, b))\n\t\treturn false;\n' % n,
    step_end='\treturn true;\n',
    kind_sig=lambda k: 'static bool\n_equal%s(const %s *a, const %s *b)' % (k.fn, k.name, k.name),
    kind_begin=lambda k: '',
    kind_end='\treturn true;\n',
    unused='\t(void) a;\n\t(void) b;\n',
    field=equal_field,
    tail=equal_datums)


# --- the node text form ---------------------------------------------------------
#
# The writer appends " :name value" per field in the kind's text order; the
# reader reads the same fields back in the same order, skipping each name
# token.  The macros the emitted code uses (WRITE_*_FIELD, READ_*_FIELD) are
# defined in outfuncs.cpp and readfuncs.cpp, beside the hand-written kinds.

READ_CLASSES = {'int32', 'int16', 'uint32', 'Oid', 'bool', 'char', 'code',
                'location', 'text', 'node', 'relids', 'datum'}


def written(f):
    return 'nowrite' not in f.flags and f.cls != 'opaque'


def text_fields(fields, text_order=None):
    """The written fields in text order: the record's order, or the kind's
    text_order, with each textafter field moved behind the field it names."""
    fs = [f for f in fields if written(f)]
    if text_order:
        byname = {f.name: f for f in fs}
        fs = [byname[n] for n in text_order if n in byname]
    for f in [f for f in fs if 'textafter' in f.keys]:
        fs.remove(f)
        after = [g.name for g in fs].index(f.keys['textafter'])
        fs.insert(after + 1, f)
    return fs


SCALAR_FORMATS = {'int32': '%d', 'int16': '%d', 'code': '%d', 'location': '%d',
                  'uint32': '%u', 'Oid': '%u', 'long': '%ld', 'cost': '%.2f',
                  'count': '%.0f', 'fraction': '%.4f'}
SCALAR_CASTS = {'int32': 'int', 'int16': 'int', 'code': 'int', 'location': 'int',
                'uint32': 'unsigned int', 'Oid': 'unsigned int', 'long': 'long',
                'cost': 'double', 'count': 'double', 'fraction': 'double'}
ARRAY_FORMATS = {'int16': ('%d', 'int'), 'int32': ('%d', 'int'), 'Oid': ('%u', 'unsigned int')}


def out_field(f):
    n = f.name
    label = f.keys.get('textname', n)
    c = f.cls
    if 'outfn' in f.keys:
        return ['\tappendStringInfoString(str, " :%s ");\n' % label,
                '\t%s(str, node);\n' % f.keys['outfn']]
    if c in SCALAR_FORMATS:
        fmt = f.keys.get('fmt', SCALAR_FORMATS[c])
        return ['\tappendStringInfo(str, " :%s %s", (%s) node->%s);\n'
                % (label, fmt, SCALAR_CASTS[c], n)]
    if c == 'bool':
        return ['\tWRITE_BOOL_FIELD(%s, "%s");\n' % (n, label)]
    if c == 'char':
        return ['\tWRITE_CHAR_FIELD(%s, "%s");\n' % (n, label)]
    if c == 'text':
        return ['\tappendStringInfoString(str, " :%s ");\n' % label,
                '\t_outToken(str, node->%s);\n' % n]
    if c in ('node', 'link'):
        return ['\tappendStringInfoString(str, " :%s ");\n' % label,
                '\t_outNode(str, node->%s);\n' % n]
    if c == 'relids':
        return ['\tappendStringInfoString(str, " :%s ");\n' % label,
                '\t_outBitmapset(str, node->%s);\n' % n]
    if c == 'value':
        return ['\tappendStringInfoString(str, " :%s ");\n' % label,
                '\t_outValue(str, &node->%s);\n' % n]
    if c == 'datum':
        ln, byval, isnull = f.args
        return ['\tappendStringInfoString(str, " :%s ");\n' % label,
                '\tif (node->%s)\n\t\tappendStringInfoString(str, "<>");\n' % isnull,
                '\telse\n\t\t_outDatum(str, node->%s, node->%s, node->%s);\n' % (n, ln, byval)]
    if c == 'array':
        elem = f.args[0]
        cnt = f.count_expr('node')
        lines = ['\tappendStringInfoString(str, " :%s");\n' % label,
                 '\tfor (int i = 0; i < %s; i++)\n' % cnt]
        if elem == 'bool' and f.keys.get('fmt') == '%d':
            lines.append('\t\tappendStringInfo(str, " %%d", node->%s[i] ? 1 : 0);\n' % n)
        elif elem == 'bool':
            lines.append('\t\tappendStringInfo(str, " %%s", booltostr(node->%s[i]));\n' % n)
        else:
            fmt, cast = ARRAY_FORMATS[elem]
            lines.append('\t\tappendStringInfo(str, " %s", (%s) node->%s[i]);\n' % (fmt, cast, n))
        return lines
    raise SystemExit('no text rule for class %s (field %s)' % (c, n))


def with_variants(k, fields, rule, obj):
    """The lines of the fields in order; the variant fields of a kind stand
    where the first of them would, as a switch on the kind's variant code
    with the fields of each value in order."""
    lines = []
    done = False
    for f in fields:
        if 'variant' not in f.keys:
            lines.extend(rule(f))
            continue
        if done:
            continue
        done = True
        values = sorted({int(g.keys['variant']) for g in fields if 'variant' in g.keys})
        lines.append('\tswitch (%s->%s)\n\t{\n' % (obj, k.variant))
        for v in values:
            lines.append('\t\tcase %d:\n' % v)
            for g in fields:
                if g.keys.get('variant') == str(v):
                    lines.extend('\t\t' + x for x in rule(g))
            lines.append('\t\t\tbreak;\n')
        lines.append('\t\tdefault:\n\t\t\telog(ERROR, "unrecognized %s kind: %%d", (int) %s->%s);\n'
                     '\t\t\tbreak;\n\t}\n' % (k.label, obj, k.variant))
    return lines


def writes(k):
    return 'write' in k.ops and allocated(k) and not k.manual


def emit_out(kinds, order):
    """One writer per kind; a head with fields gets a shared step that the
    writers of the kinds starting with it call first."""
    out = [HEADER_NOTE]

    def step_needed(k):
        return k.used_as_base and k.all_fields(kinds) and any(
            writes(d) and d.writer == 'gen' and k in d.chain(kinds) and d is not k
            for d in order if d.record)

    def own(k):
        lines = []
        if k.base and kinds[k.base].all_fields(kinds):
            lines.append('\t_out%sFields(str, node);\n' % k.base)
        lines.extend(with_variants(k, text_fields(k.fields, k.text_order), out_field, 'node'))
        return lines

    for k in record_kinds(order):
        if step_needed(k):
            out.append('static void\n_out%sFields(StringInfo str, const %s *node)\n{\n'
                       % (k.name, k.name))
            out.extend(own(k))
            out.append('}\n\n')
    for k in record_kinds(order):
        if not writes(k) or k.writer != 'gen':
            continue
        out.append('static void\n_out%s(StringInfo str, const %s *node)\n{\n' % (k.fn, k.name))
        if k.outprep:
            out.append('\tnode = %s(node);\n' % k.outprep)
        out.append('\tappendStringInfoString(str, "%s");\n' % k.label)
        if step_needed(k):
            out.append('\t_out%sFields(str, node);\n' % k.name)
        else:
            out.extend(own(k))
        out.append('}\n\n')
    return ''.join(out)


def emit_per_kind(order, wanted, line):
    """One line per record kind for which wanted(kind) holds; line is a
    format over the kind's name, fn, label and label length."""
    out = [HEADER_NOTE]
    for k in record_kinds(order):
        if wanted(k):
            out.append(line % {'name': k.name, 'fn': k.fn, 'label': k.label,
                               'len': len(k.label or '')})
    return ''.join(out)


def emit_out_switch(kinds, order):
    return emit_per_kind(order, writes,
                         '\t\t\tcase T_%(name)s:\n\t\t\t\t_out%(fn)s(str, (const %(name)s *) obj);\n'
                         '\t\t\t\tbreak;\n')


def read_field(f):
    n = f.name
    c = f.cls
    lines = []
    if 'readfn' in f.keys:
        lines = ['\tREAD_SKIP_NAME();\n',
                 '\tlocal_node->%s = (%s) %s();\n' % (n, f.ctype, f.keys['readfn'])]
    elif c in ('int32', 'int16', 'code'):
        lines = ['\tREAD_INT_FIELD(%s, %s);\n' % (n, f.ctype)]
    elif c in ('uint32', 'Oid'):
        lines = ['\tREAD_UINT_FIELD(%s, %s);\n' % (n, f.ctype)]
    elif c == 'bool':
        lines = ['\tREAD_BOOL_FIELD(%s);\n' % n]
    elif c == 'char':
        lines = ['\tREAD_CHAR_FIELD(%s);\n' % n]
    elif c == 'location':
        lines = ['\tREAD_LOCATION_FIELD(%s);\n' % n]
    elif c == 'text':
        lines = ['\tREAD_STRING_FIELD(%s);\n' % n]
    elif c == 'node':
        lines = ['\tREAD_NODE_FIELD(%s, %s);\n' % (n, f.ctype)]
    elif c == 'relids':
        lines = ['\tREAD_BITMAPSET_FIELD(%s);\n' % n]
    elif c == 'datum':
        ln, byval, isnull = f.args
        lines = ['\tREAD_DATUM_FIELD(%s, %s, %s, %s);\n' % (n, ln, byval, isnull)]
    else:
        raise SystemExit('no reading rule for class %s' % c)
    if 'readzero' in f.flags:
        lines.append('\tlocal_node->%s = 0;\t/* filled in again by its users */\n' % n)
    return lines


def reads(k):
    return 'read' in k.ops and allocated(k) and not k.manual


def emit_read(kinds, order):
    out = [HEADER_NOTE]
    for k in record_kinds(order):
        if not reads(k) or k.reader != 'gen':
            continue
        out.append('static %s *\n_read%s(void)\n{\n\tREAD_LOCALS(%s);\n\n' % (k.name, k.fn, k.name))
        out.extend(with_variants(k, text_fields(k.all_fields(kinds), k.text_order),
                                 read_field, 'local_node'))
        out.append('\n\treturn local_node;\n}\n\n')
    return ''.join(out)


def emit_read_table(kinds, order):
    return emit_per_kind(order, reads,
                         '\t{"%(label)s", %(len)d, []() -> Node * { return _read%(fn)s(); }},\n')


# --- the table of kinds -------------------------------------------------------

def emit_kind_table(kinds, order):
    out = [HEADER_NOTE]
    for k in sorted((k for k in order if k.tag is not None), key=lambda k: k.tag):
        ops = ' | '.join('NODE_OP_%s' % o.upper() for o in OPS if o in k.ops) or '0'
        flags = []
        if k.record:
            flags.append('NODE_KIND_RECORD')
        if k.abstract:
            flags.append('NODE_KIND_ABSTRACT')
        if k.manual:
            flags.append('NODE_KIND_MANUAL')
        size = 'sizeof(%s)' % k.name if k.record else '0'
        label = '"%s"' % k.label if k.label else 'nullptr'
        out.append('\t{T_%s, "%s", %s, %s, %s, %s},\n'
                   % (k.name, k.name, label, size, ops, ' | '.join(flags) or '0'))
    return ''.join(out)


# --- test support -------------------------------------------------------------
#
# For every kind that is copied or compared: a filler that gives each field a
# distinct value by its class, a toucher that changes field i in place, a
# strict comparison of every field (also those equality ignores), and a
# collector of every block of memory the node owns.  The test program supplies
# the NodeFill helper and the generic Node dispatchers they call.

def fill_field(k, f, kinds):
    n = f.name
    c = f.cls
    if c in SCALARS or c == 'code':
        if c == 'bool':
            return '\tnode->%s = true;\n' % n
        if c == 'char':
            return '\tnode->%s = st.character();\n' % n
        if c in ('cost', 'count', 'fraction'):
            return '\tnode->%s = st.real();\n' % n
        if is_count(k, f, kinds):
            return '\tnode->%s = st.count();\n' % n
        return '\tnode->%s = (%s) st.integer();\n' % (n, f.ctype)
    if c == 'text':
        return '\tnode->%s = st.text();\n' % n
    if c == 'node':
        t = f.args[0]
        if t == 'List':
            return '\tnode->%s = st.list();\n' % n
        tag = 'T_%s' % t if t in kinds and kinds[t].tag is not None and allocated(kinds[t]) else 'T_Invalid'
        return '\tnode->%s = (%s *) st.node(%s);\n' % (n, t, tag)
    if c == 'link':
        return '\tnode->%s = (%s *) st.link(sizeof(%s));\n' % (n, f.args[0], f.args[0])
    if c == 'relids':
        return '\tnode->%s = st.relids();\n' % n
    if c == 'datum':
        ln, byval, isnull = f.args
        return ('\tst.datum(&node->%s, &node->%s, &node->%s, &node->%s);\n'
                % (n, ln, byval, isnull))
    if c == 'array':
        return '\tnode->%s = (%s *) st.array(%s, sizeof(%s), %s);\n' % (
            n, f.args[0], f.count_expr('node'), f.args[0],
            'true' if f.args[0] == 'bool' else 'false')
    if c == 'value':
        return '\tst.value(&node->%s);\n' % n
    if c == 'plain':
        return '\tst.bytes(&node->%s, sizeof(node->%s));\n' % (n, n)
    return ''


def is_count(k, f, kinds):
    for g in k.all_fields(kinds):
        if g.cls == 'array' and g.args[1] == f.name:
            return True
    return False


def datum_dependents(fields):
    deps = set()
    for f in fields:
        if f.cls == 'datum':
            deps.update(f.args)
    return deps


def touch_field(f):
    n = f.name
    c = f.cls
    if c == 'bool':
        return '\t\tnode->%s = !node->%s;\n' % (n, n)
    if c == 'char':
        return '\t\tnode->%s ^= 1;\n' % n
    if c in ('cost', 'count', 'fraction'):
        return '\t\tnode->%s += 1.0;\n' % n
    if c == 'code':
        return '\t\tnode->%s = (%s) ((int32) node->%s + 1);\n' % (n, f.ctype, n)
    if c in SCALARS:
        return '\t\tnode->%s = (%s) (node->%s + 1);\n' % (n, f.ctype, n)
    if c == 'text':
        return '\t\tnode->%s[0] ^= 1;\n' % n
    if c == 'node':
        return '\t\tnode->%s = (%s *) st.other_node();\n' % (n, f.args[0])
    if c == 'link':
        return '\t\tnode->%s = (%s *) st.link(sizeof(%s));\n' % (n, f.args[0], f.args[0])
    if c == 'relids':
        return '\t\tnode->%s = bms_add_member(node->%s, 199);\n' % (n, n)
    if c == 'datum':
        return '\t\tst.touch_datum(node->%s);\n' % n
    if c == 'array':
        if f.args[0] == 'bool':
            return '\t\tnode->%s[0] = !node->%s[0];\n' % (n, n)
        return '\t\tnode->%s[0]++;\n' % n
    if c == 'value':
        return '\t\tst.touch_value(&node->%s);\n' % n
    if c == 'plain':
        return '\t\t((unsigned char *) &node->%s)[0] ^= 1;\n' % n
    return ''


def strict_field(f):
    n = f.name
    c = f.cls
    if f.keys.get('copy') == 'reset':
        return ''
    if c in ('cost', 'count', 'fraction', 'plain'):
        return '\tif (memcmp(&a->%s, &b->%s, sizeof(a->%s)) != 0)\n\t\treturn false;\n' % (n, n, n)
    if c in SCALARS or c in ('code', 'link'):
        return '\tif (a->%s != b->%s)\n\t\treturn false;\n' % (n, n)
    if c == 'text':
        return '\tif (!strict_text(a->%s, b->%s))\n\t\treturn false;\n' % (n, n)
    if c == 'node':
        return '\tif (!StrictEqualNode(a->%s, b->%s))\n\t\treturn false;\n' % (n, n)
    if c == 'relids':
        return '\tif (!strict_relids(a->%s, b->%s))\n\t\treturn false;\n' % (n, n)
    if c == 'datum':
        ln, byval, isnull = f.args
        return ('\tif (!strict_datum(a->%s, b->%s, a->%s, a->%s, a->%s))\n\t\treturn false;\n'
                % (n, n, byval, isnull, ln))
    if c == 'array':
        return ('\tif (!strict_array(a->%s, b->%s, %s, sizeof(*a->%s)))\n\t\treturn false;\n'
                % (n, n, f.count_expr('a'), n))
    if c == 'value':
        return '\tif (!StrictEqualNode(&a->%s, &b->%s))\n\t\treturn false;\n' % (n, n)
    return ''


def collect_field(f):
    n = f.name
    c = f.cls
    if c == 'text':
        return '\tc.add(node->%s);\n' % n
    if c == 'node':
        return '\tCollectNode(node->%s, c);\n' % n
    if c == 'relids':
        return '\tc.add(node->%s);\n' % n
    if c == 'array':
        return '\tc.add(node->%s);\n' % n
    if c == 'datum':
        ln, byval, isnull = f.args
        return ('\tif (!node->%s && !node->%s)\n\t\tc.add((const void *) node->%s);\n'
                % (byval, isnull, n))
    if c == 'value':
        return '\tc.add_value_payload(&node->%s);\n' % n
    return ''


def emit_test_support(kinds, order):
    out = [HEADER_NOTE]
    tested = [k for k in record_kinds(order)
              if allocated(k) and k.ops & {'copy', 'equal'}]
    for k in tested:
        allf = k.all_fields(kinds)
        deps = datum_dependents(allf)
        out.append('static void\nfill_%s(%s *node, NodeFill &st)\n{\n' % (k.name, k.name))
        for f in allf:
            if f.name in deps:
                continue
            out.append(fill_field(k, f, kinds))
        if not allf:
            out.append('\t(void) node;\n\t(void) st;\n')
        out.append('}\n\n')

        out.append('/* Changes field i; returns FieldTouch bits, or FIELD_NONE past the last. */\n')
        out.append('static int\ntouch_%s(%s *node, int i, NodeFill &st, const char **name)\n{\n'
                   % (k.name, k.name))
        out.append('\tswitch (i)\n\t{\n')
        for i, f in enumerate(allf):
            flags = ['FIELD_CHANGED']
            if f.ignored_by_equal:
                flags.append('FIELD_IGNORED')
            if f.keys.get('copy') == 'reset':
                flags.append('FIELD_NOT_COPIED')
            out.append('\tcase %d:\n' % i)
            out.append('\t\t*name = "%s";\n' % f.name)
            out.append(touch_field(f))
            out.append('\t\treturn %s;\n' % ' | '.join(flags))
        out.append('\tdefault:\n\t\t(void) node;\n\t\t(void) st;\n\t\t(void) name;\n'
                   '\t\treturn FIELD_NONE;\n\t}\n}\n\n')

        out.append('static bool\nstrict_%s(const %s *a, const %s *b)\n{\n' % (k.name, k.name, k.name))
        for f in allf:
            out.append(strict_field(f))
        if not allf:
            out.append('\t(void) a;\n\t(void) b;\n')
        out.append('\treturn true;\n}\n\n')

        out.append('static void\ncollect_%s(const %s *node, Collector &c)\n{\n' % (k.name, k.name))
        body = [collect_field(f) for f in allf]
        body = [b for b in body if b]
        out.extend(body)
        if not body:
            out.append('\t(void) node;\n\t(void) c;\n')
        out.append('}\n\n')

    def dispatch(sig, call, default):
        out.append(sig + '\n{\n\tswitch (nodeTag(node))\n\t{\n')
        for k in tested:
            out.append('\t\tcase T_%s:\n\t\t\t%s\n' % (k.name, call % {'k': k.name}))
        out.append('\t\tdefault:\n\t\t\t%s\n\t}\n}\n\n' % default)

    dispatch('static bool\nGeneratedFill(Node *node, NodeFill &st)',
             'fill_%(k)s((%(k)s *) node, st);\n\t\t\treturn true;', 'return false;')
    dispatch('static int\nGeneratedTouch(Node *node, int i, NodeFill &st, const char **name)',
             'return touch_%(k)s((%(k)s *) node, i, st, name);', 'return FIELD_NONE;')
    out.append('/* Called only when both nodes carry the same tag. */\n')
    out.append('static bool\nGeneratedStrictEqual(const Node *node, const Node *other)\n{\n'
               '\tswitch (nodeTag(node))\n\t{\n')
    for k in tested:
        out.append('\t\tcase T_%s:\n\t\t\treturn strict_%s((const %s *) node, (const %s *) other);\n'
                   % (k.name, k.name, k.name, k.name))
    out.append('\t\tdefault:\n\t\t\tADD_FAILURE() << "no strict comparison for tag " << (int) nodeTag(node);\n'
               '\t\t\treturn false;\n\t}\n}\n\n')
    dispatch('static bool\nGeneratedCollect(const Node *node, Collector &c)',
             'collect_%(k)s((const %(k)s *) node, c);\n\t\t\treturn true;', 'return false;')

    # What the text reader gives back of a node: locations -1, the readzero
    # fields 0, the fields not in the text zero; nested nodes likewise.
    read_kinds = [k for k in tested if reads(k) and k.reader == 'gen']
    for k in read_kinds:
        out.append('static void\nexpect_read_%s(%s *node)\n{\n' % (k.name, k.name))
        body = []
        for f in k.all_fields(kinds):
            if not written(f):
                body.append('\tnode->%s = {};\n' % f.name)
            elif f.cls == 'location':
                body.append('\tnode->%s = -1;\n' % f.name)
            elif 'readzero' in f.flags:
                body.append('\tnode->%s = 0;\n' % f.name)
            elif f.cls == 'node':
                body.append('\tExpectRead(node->%s);\n' % f.name)
        out.extend(body or ['\t(void) node;\n'])
        out.append('}\n\n')
    variant_kinds = [k for k in tested if k.variant]
    for k in variant_kinds:
        out.append('/* Clears the variant fields that do not belong to the node\'s %s. */\n' % k.variant)
        out.append('static void\nkeep_variant_%s(%s *node)\n{\n' % (k.name, k.name))
        for f in k.all_fields(kinds):
            if 'variant' in f.keys:
                out.append('\tif ((int) node->%s != %s)\n\t\tnode->%s = {};\n'
                           % (k.variant, f.keys['variant'], f.name))
        out.append('}\n\n')
    out.append('static bool\nGeneratedKeepVariant(Node *node)\n{\n\tswitch (nodeTag(node))\n\t{\n')
    for k in variant_kinds:
        out.append('\t\tcase T_%s:\n\t\t\tkeep_variant_%s((%s *) node);\n\t\t\treturn true;\n'
                   % (k.name, k.name, k.name))
    out.append('\t\tdefault:\n\t\t\treturn false;\n\t}\n}\n\n')
    out.append('static bool\nGeneratedExpectRead(Node *node)\n{\n\tswitch (nodeTag(node))\n\t{\n')
    for k in read_kinds:
        out.append('\t\tcase T_%s:\n\t\t\texpect_read_%s((%s *) node);\n\t\t\treturn true;\n'
                   % (k.name, k.name, k.name))
    out.append('\t\tdefault:\n\t\t\treturn false;\n\t}\n}\n\n')
    return ''.join(out)


OUTPUTS = [
    ('nodetags.gen.h', emit_tags),
    ('noderecords.gen.h', emit_records),
    ('copyfuncs.gen.inc', lambda kinds, order: emit_family(COPY, kinds, order)),
    ('copyfuncs.switch.gen.inc', emit_copy_switch),
    ('equalfuncs.gen.inc', lambda kinds, order: emit_family(EQUAL, kinds, order)),
    ('equalfuncs.switch.gen.inc', emit_equal_switch),
    ('nodekinds.gen.inc', emit_kind_table),
    ('outfuncs.gen.inc', emit_out),
    ('outfuncs.switch.gen.inc', emit_out_switch),
    ('readfuncs.gen.inc', emit_read),
    ('readfuncs.table.gen.inc', emit_read_table),
    ('nodetest.gen.inc', emit_test_support),
]


def write_if_changed(path, text):
    try:
        with open(path) as fp:
            if fp.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w') as fp:
        fp.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 3:
        raise SystemExit('usage: gen_nodes.py DECLFILE OUTDIR')
    kinds, order, headers = parse(argv[1])
    outdir = argv[2]
    os.makedirs(outdir, exist_ok=True)
    for name, fn in OUTPUTS:
        write_if_changed(os.path.join(outdir, name), fn(kinds, order))
    for h in headers:
        if h == 'nodetags':
            continue
        write_if_changed(os.path.join(outdir, '%s.gen.h' % h), emit_structs(kinds, order, h))


if __name__ == '__main__':
    main(sys.argv)
