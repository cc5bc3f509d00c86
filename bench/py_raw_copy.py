#!/usr/bin/python3
"""A contender in the slimming benchmark: Python's zipfile copying the kept
entries raw. zipfile has no raw copy of its own, so its header writers
(ZipInfo.FileHeader, the central directory of ZipFile.close) frame stored
bytes read straight from the source.

usage: py_raw_copy.py IN.xlsx OUT.xlsx
"""
import copy
import struct
import sys
import zipfile

FIXED = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
         "xl/sharedStrings.xml", "xl/styles.xml"}


def kept(name):
    return name in FIXED or (name.startswith("xl/worksheets/") and name.endswith(".xml")
                             and "/_rels/" not in name)


def main():
    src, dst = sys.argv[1:3]
    with zipfile.ZipFile(src) as zin, open(src, "rb") as f, zipfile.ZipFile(dst, "w") as zout:
        for info in zin.infolist():
            if not kept(info.orig_filename):
                continue
            f.seek(info.header_offset)
            n, m = struct.unpack("<HH", f.read(30)[26:30])
            f.seek(info.header_offset + 30 + n + m)
            raw = f.read(info.compress_size)
            zi = copy.copy(info)
            zi.header_offset = zout.fp.tell()
            zout.fp.write(zi.FileHeader())
            zout.fp.write(raw)
            if zi.flag_bits & 0x08:
                zout.fp.write(struct.pack("<4sLLL", b"PK\x07\x08", zi.CRC, zi.compress_size, zi.file_size))
            zout.filelist.append(zi)
            zout.NameToInfo[zi.filename] = zi
            zout.start_dir = zout.fp.tell()
        zout._didModify = True


if __name__ == "__main__":
    main()
