"""Custom archives of any version from 1.0 to 1.12, written byte for byte
from a list of entries, independently of the archive library: the
end-to-end checks read them with vq_restore.

    write(version=(1, 4, 0), entries=[Entry(...)], ...) -> bytes

The layout: "VQDMP", version bytes, integer size, offset size (from 1.7),
format 1, compression (an integer from 1.4, one byte in 1.2 and 1.3), the
creation time and database name (from 1.4), server and dump versions (from
1.10); the table of contents with the fields each version has; then one
block per entry with data: a type byte (from 1.3), the dump ID, chunks of
an integer length and bytes, ended by 0.  An entry with large objects
(blobs, a list of (OID, bytes)) gets a block of type 3: each OID with its
chunks, ended by the OID 0.
"""

import zlib




class Entry:
    def __init__(self, dump_id, tag, desc, defn="", drop="", copy=None, namespace=None, owner="vqsuper",
                 section=2, deps=(), data=None, tablespace=None, blobs=None):
        self.dump_id = dump_id
        self.tag = tag
        self.desc = desc
        self.defn = defn
        self.drop = drop
        self.copy = copy
        self.namespace = namespace
        self.owner = owner
        self.section = section
        self.deps = list(deps)
        self.data = data  # bytes, or None for an entry without data
        self.tablespace = tablespace
        self.blobs = blobs  # [(OID, bytes)] for an entry of large objects

    def has_data(self):
        return self.data is not None or self.blobs is not None


def packed(v):
    return ((v[0] * 256 + v[1]) * 256 + v[2]) * 256


class Encoder:
    def __init__(self, version, int_size=4, off_size=8):
        self.v = packed(version)
        self.int_size = int_size
        self.off_size = off_size if self.v >= packed((1, 7, 0)) else int_size
        self.out = bytearray()

    def byte(self, b):
        self.out.append(b & 0xFF)

    def int(self, value, raw_size=None):
        if self.v > packed((1, 0, 0)):
            self.byte(1 if value < 0 else 0)
        mag = abs(value)
        for _ in range(raw_size if raw_size is not None else self.int_size):
            self.byte(mag & 0xFF)
            mag >>= 8

    def string(self, text):
        if text is None:
            self.int(-1)
            return
        data = text.encode() if isinstance(text, str) else text
        self.int(len(data))
        self.out += data

    def offset(self, state, pos):
        if self.v >= packed((1, 7, 0)):
            self.byte(state)
            for _ in range(self.off_size):
                self.byte(pos & 0xFF)
                pos >>= 8
        else:
            self.int(pos if state == 2 else (0 if state == 3 else -1))
            self.int(0)  # the old data-length field


def write(version, entries, int_size=4, compression=0, dbname="old_db", offsets=True):
    """The archive's bytes.  With offsets, each data entry's TOC record holds its block's position."""
    positions = {}
    for _ in range(2):  # the second pass knows the positions; the lengths do not change
        e = Encoder(version, int_size)
        v = e.v
        e.out += b"VQDMP"
        e.byte(version[0])
        e.byte(version[1])
        if version[0] > 1 or (version[0] == 1 and version[1] > 0):
            e.byte(version[2])
        e.byte(int_size)
        if v >= packed((1, 7, 0)):
            e.byte(e.off_size)
        e.byte(1)
        if v >= packed((1, 4, 0)):
            e.int(compression)
        elif v >= packed((1, 2, 0)):
            e.byte(compression)
        if v >= packed((1, 4, 0)):
            for value in (20, 13, 22, 14, 10, 123, 0):
                e.int(value)
            e.string(dbname)
        if v >= packed((1, 10, 0)):
            e.string("9.3.12")
            e.string("9.3.12")
        e.int(len(entries))
        for te in entries:
            e.int(te.dump_id)
            e.int(1 if te.has_data() else 0)
            if v >= packed((1, 8, 0)):
                e.string("1259")
            e.string(str(16000 + te.dump_id))
            e.string(te.tag)
            e.string(te.desc)
            if v >= packed((1, 11, 0)):
                e.int(te.section)
            e.string(te.defn)
            e.string(te.drop)
            if v >= packed((1, 3, 0)):
                e.string(te.copy)
            if v >= packed((1, 6, 0)):
                e.string(te.namespace)
            if v >= packed((1, 10, 0)):
                e.string(te.tablespace)
            e.string(te.owner)
            if v >= packed((1, 9, 0)):
                e.string("false")
            if v >= packed((1, 5, 0)):
                for d in te.deps:
                    e.string(str(d))
                e.string(None)
            if not te.has_data():
                e.offset(3, 0)
            elif offsets and te.dump_id in positions:
                e.offset(2, positions[te.dump_id])
            else:
                e.offset(1, 0)
        for te in entries:
            if not te.has_data():
                continue
            positions[te.dump_id] = len(e.out)
            if v >= packed((1, 3, 0)):
                e.byte(1 if te.blobs is None else 3)
            e.int(te.dump_id)
            if te.blobs is None:
                chunks(e, te.data, compression)
                continue
            for oid, data in te.blobs:
                e.int(oid)
                chunks(e, data, compression)
            e.int(0)
    return bytes(e.out)


def chunks(e, data, compression):
    """Data as chunks of at most 1000 bytes, ended by 0."""
    # Archives before 1.2 have no compression field: their data is always zlib's.
    if compression != 0 or e.v < packed((1, 2, 0)):
        data = zlib.compress(data)
    for i in range(0, len(data), 1000):
        piece = data[i:i + 1000]
        e.int(len(piece))
        e.out += piece
    e.int(0)


def int_bytes(value, size=4):
    """One integer as the archive encodes it (with the sign byte)."""
    return bytes([1 if value < 0 else 0]) + abs(value).to_bytes(size, "little")


