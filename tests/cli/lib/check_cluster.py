#!/usr/bin/env python3
"""Checks the files a bootstrap run leaves in a new data directory.

    check_cluster.py DATADIR BOOTSTRAP_SCRIPT

Reads the control file, the relation maps and the relation files by their
on-disk layouts (catalog/vq_control.h, utils/relmapper.h) and compares the
relation files with the relations the bootstrap script creates.  Prints one
line per fault and exits 1 when there is any.
"""
import os
import re
import struct
import sys

CONTROL_SIZE = 8192
CONTROL_CRC_OFFSET = 228
CONTROL_VERSION = 937
CATALOG_VERSION = 201306122
STATE_SHUT_DOWN = 1
RELMAP_MAGIC = 0x592717
RELMAP_MAX_MAPPINGS = 62
RELMAP_SIZE = 512
WAL_SEGMENT_SIZE = 16 * 1024 * 1024


def crc_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


TABLE = crc_table()


def vq_crc32(data):
    """The server's checksum: the reflected table stepped from the high byte."""
    reg = 0xFFFFFFFF
    for b in data:
        reg = TABLE[((reg >> 24) ^ b) & 0xFF] ^ ((reg << 8) & 0xFFFFFFFF)
    return reg ^ 0xFFFFFFFF


faults = []


def fault(text):
    faults.append(text)


def check_control(datadir):
    path = os.path.join(datadir, "global", "vq_control")
    try:
        data = open(path, "rb").read()
    except OSError as e:
        fault("control file: %s" % e)
        return
    if len(data) != CONTROL_SIZE:
        fault("control file: %d bytes, expected %d" % (len(data), CONTROL_SIZE))
        return
    version, catversion, state = struct.unpack_from("<IIi", data, 8)
    if version != CONTROL_VERSION:
        fault("control file: version %d, expected %d" % (version, CONTROL_VERSION))
    if catversion != CATALOG_VERSION:
        fault("control file: catalog version %d, expected %d" % (catversion, CATALOG_VERSION))
    if state != STATE_SHUT_DOWN:
        fault("control file: state %d, expected %d (shut down)" % (state, STATE_SHUT_DOWN))
    (stored,) = struct.unpack_from("<I", data, CONTROL_CRC_OFFSET)
    if stored != vq_crc32(data[:CONTROL_CRC_OFFSET]):
        fault("control file: CRC does not match")


def check_map(datadir, subdir):
    path = os.path.join(datadir, subdir, "vq_filenode.map")
    try:
        data = open(path, "rb").read()
    except OSError as e:
        fault("relation map: %s" % e)
        return {}
    if len(data) != RELMAP_SIZE:
        fault("%s: %d bytes, expected %d" % (path, len(data), RELMAP_SIZE))
        return {}
    magic, count = struct.unpack_from("<ii", data, 0)
    if magic != RELMAP_MAGIC:
        fault("%s: magic 0x%x, expected 0x%x" % (path, magic, RELMAP_MAGIC))
    if not 0 < count <= RELMAP_MAX_MAPPINGS:
        fault("%s: %d mappings" % (path, count))
        return {}
    (stored,) = struct.unpack_from("<I", data, 504)
    if stored != vq_crc32(data[:504]):
        fault("%s: CRC does not match" % path)
    return dict(struct.unpack_from("<II", data, 8 + 8 * i) for i in range(count))


def check_fixed_files(datadir):
    wal = os.path.join(datadir, "vq_xlog", "000000010000000000000001")
    if not os.path.isfile(wal) or os.path.getsize(wal) != WAL_SEGMENT_SIZE:
        fault("no WAL segment of %d bytes at %s" % (WAL_SEGMENT_SIZE, wal))
    for rel in ("vq_clog/0000", "vq_subtrans/0000", "vq_multixact/offsets/0000",
                "vq_multixact/members/0000"):
        if not os.path.isfile(os.path.join(datadir, rel)):
            fault("missing %s" % rel)


def relations_of_script(script):
    """{relation OID: shared} for every table, index and TOAST table created."""
    shared_tables = {}
    relations = {}
    for line in open(script, encoding="utf-8"):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "create" and len(words) >= 3:
            shared = "shared_relation" in words[3:words.index("(")] if "(" in words else \
                "shared_relation" in words[3:]
            shared_tables[words[1]] = shared
            relations[int(words[2])] = shared
        elif words[:2] == ["declare", "toast"] and len(words) >= 6:
            shared = shared_tables.get(words[5])
            if shared is None:
                fault("script: TOAST table for unknown table %s" % words[5])
                continue
            relations[int(words[2])] = shared
            relations[int(words[3])] = shared
        elif words[0] == "declare" and "index" in words[1:3]:
            at = words.index("index")
            name_oid_on = words[at + 1:at + 5]
            if len(name_oid_on) < 4 or name_oid_on[2] != "on":
                fault("script: unreadable index line: %s" % line.strip())
                continue
            shared = shared_tables.get(name_oid_on[3])
            if shared is None:
                fault("script: index on unknown table %s" % name_oid_on[3])
                continue
            relations[int(name_oid_on[1])] = shared
    return relations


def check_relation_files(datadir, script, maps):
    expected = relations_of_script(script)
    if not expected:
        fault("script: no relations found in %s" % script)
        return
    for subdir, shared in (("global", True), (os.path.join("base", "1"), False)):
        mapping = maps.get(subdir, {})
        want = set()
        for oid, is_shared in expected.items():
            if is_shared == shared:
                want.add(mapping.get(oid, oid))
        have = {int(n) for n in os.listdir(os.path.join(datadir, subdir)) if re.fullmatch(r"\d+", n)}
        for node in sorted(want - have):
            fault("%s: no file for relation file number %d" % (subdir, node))
        for node in sorted(have - want):
            fault("%s: file %d belongs to no relation of the script" % (subdir, node))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    datadir, script = sys.argv[1], sys.argv[2]
    check_control(datadir)
    check_fixed_files(datadir)
    maps = {"global": check_map(datadir, "global"),
            os.path.join("base", "1"): check_map(datadir, os.path.join("base", "1"))}
    check_relation_files(datadir, script, maps)
    for text in faults:
        print("FAIL: %s" % text, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
