#!/usr/bin/env python3
"""check_resources.py EXE APP_H [WINDRES]: reads the version resource and the
application manifest back from the built Windows program's resource section
and checks them: the product, the version (the same as programVersion in
APP_H, which the banner shows), the file names, no time stamp; asInvoker and
the Windows 7 to 11 entries. With WINDRES, the toolchain's resource compiler
reads the same file as a second, independent reader and must find the same
strings and manifest. A missing EXE skips (exit 77) unless
KONNEKTOR_REQUIRE_WINDOWS is set."""
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

from missing import missing

RT_VERSION, RT_MANIFEST = 16, 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


class pe:
    """The resource section of a PE file: {(type, name, lang): bytes}."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        at = struct.unpack_from("<I", data, 0x3C)[0]
        if data[at:at + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, opt_size = struct.unpack_from("<H12xH", data, at + 6)
        opt = at + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        dirs = opt + {0x10B: 96, 0x20B: 112}[magic]
        self.rsrc_rva, self.rsrc_size = struct.unpack_from("<II", data, dirs + 2 * 8)
        self.sections = []
        for i in range(sections):
            s = opt + opt_size + 40 * i
            vsize, va, raw_size, raw_ptr = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, raw_size), raw_ptr))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def resources(self):
        if not self.rsrc_rva:
            return {}
        base = self.offset(self.rsrc_rva)
        found = {}
        self.stamps = set()

        def walk(dir_off, path):
            self.stamps.add(struct.unpack_from("<I", self.data, base + dir_off + 4)[0])
            named, ids = struct.unpack_from("<HH", self.data, base + dir_off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + dir_off + 16 + 8 * i)
                key = name if not name & 0x80000000 else self.name(base + (name & 0x7FFFFFFF))
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, path + [key])
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset(rva)
                    found[tuple(path + [key])] = self.data[start:start + size]

        walk(0, [])
        return found

    def name(self, off):
        n = struct.unpack_from("<H", self.data, off)[0]
        return self.data[off + 2:off + 2 + 2 * n].decode("utf-16-le")


def version_node(data, at):
    """One node of a VS_VERSIONINFO tree: (key, value, children), where value
    is bytes (binary) or str (text)."""
    length, value_len, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    p = at + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    if kind == 1:  # text: the length counts UTF-16 units, the final zero too
        value = data[p:p + 2 * value_len].decode("utf-16-le").rstrip("\0")
        p += 2 * value_len
    else:
        value = data[p:p + value_len]
        p += value_len
    p = (p + 3) & ~3
    children = []
    while p < end:
        child, p = version_node(data, p)
        children.append(child)
    return (key, value, children), (end + 3) & ~3


def check_version(blob, version, problems):
    (key, fixed, children), _ = version_node(blob, 0)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        problems.append(f"no VS_VERSION_INFO with its fixed part: {key!r}")
        return
    f = struct.unpack("<13I", fixed)
    major, minor = (int(x) for x in version.split("."))
    number = (major << 16 | minor, 0)
    if f[0] != 0xFEEF04BD:
        problems.append("fixed file info has the wrong signature")
    if f[2:4] != number or f[4:6] != number:
        problems.append(f"numeric versions {f[2]:#x},{f[3]:#x} / {f[4]:#x},{f[5]:#x}, want {version},0,0")
    if f[11] or f[12]:
        problems.append("the fixed file info carries a date")
    if f[9] != 1:
        problems.append(f"file type {f[9]}, want an application (1)")
    strings, translations = {}, []
    for ckey, _, grandchildren in children:
        if ckey == "StringFileInfo":
            for table_key, _, entries in grandchildren:
                strings[table_key.lower()] = {k: v for k, v, _ in entries}
        elif ckey == "VarFileInfo":
            for vkey, vvalue, _ in grandchildren:
                if vkey == "Translation":
                    translations += [f"{lang:04x}{cp:04x}" for lang, cp in
                                     struct.iter_unpack("<HH", vvalue)]
    if not translations or translations[0] not in strings:
        problems.append(f"the translation {translations} names no string table of {list(strings)}")
        return
    table = strings[translations[0]]
    want = {
        "ProductName": "Zarvon_KT konnektor",
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": "konnektor.exe",
        "InternalName": "konnektor",
        "CompanyName": "Zarvon_KT",
    }
    for k, v in want.items():
        if table.get(k) != v:
            problems.append(f"{k} is {table.get(k)!r}, want {v!r}")
    desc = table.get("FileDescription", "")
    if not desc.strip() or "\n" in desc or "\r" in desc:
        problems.append(f"FileDescription is not one line of text: {desc!r}")
    return table


def check_manifest(blob, problems):
    try:
        root = ET.fromstring(blob)
    except ET.ParseError as e:
        problems.append(f"the manifest is not well-formed XML: {e}")
        return
    asm = "{urn:schemas-microsoft-com:asm.v1}"
    v3 = "{urn:schemas-microsoft-com:asm.v3}"
    compat = "{urn:schemas-microsoft-com:compatibility.v1}"
    if root.tag != asm + "assembly" or root.get("manifestVersion") != "1.0":
        problems.append(f"the manifest's root is {root.tag} {root.attrib}")
    levels = [e.attrib for e in root.iter(v3 + "requestedExecutionLevel")]
    if levels != [{"level": "asInvoker", "uiAccess": "false"}]:
        problems.append(f"requestedExecutionLevel {levels}, want asInvoker alone")
    ids = [e.get("Id", "").lower() for e in root.iter(compat + "supportedOS")]
    if sorted(ids) != sorted(SUPPORTED_OS):
        problems.append(f"supportedOS {ids}, want {list(SUPPORTED_OS.values())}")
    if any(e.tag.endswith("}activeCodePage") for e in root.iter()):
        problems.append("the manifest sets activeCodePage")


def rc_text(value):
    """value as a string of windres's .rc output: quotes doubled."""
    return '"' + value.replace('"', '""') + '"'


def check_with_windres(windres, exe, table, manifest, problems):
    """windres decompiles the program's resources to .rc text; each version
    string and each line of the manifest must stand in it as read here."""
    run = subprocess.run([windres, "-J", "coff", "-i", exe, "-O", "rc"],
                         capture_output=True, text=True, encoding="utf-8", errors="replace")
    if run.returncode != 0:
        problems.append(f"windres could not read {exe}: {run.stderr.strip()}")
        return
    for k, v in table.items():
        if f"VALUE {rc_text(k)}, {rc_text(v)}" not in run.stdout:
            problems.append(f"windres does not see {k} = {v!r}")
    for line in manifest.decode("utf-8").splitlines():
        if line.strip() and rc_text(line)[:-1] not in run.stdout:
            problems.append(f"windres does not see the manifest line {line!r}")


def main():
    exe, app_h = sys.argv[1:3]
    windres = sys.argv[3] if len(sys.argv) > 3 else None
    if not os.path.exists(exe):
        return missing(exe, "./dev windows builds it")
    with open(app_h, encoding="utf-8") as f:
        version = re.search(r'programVersion = "([0-9]+\.[0-9]+)"', f.read()).group(1)
    with open(exe, "rb") as f:
        image = pe(f.read())
    res = image.resources()
    problems = []
    if image.stamps - {0}:
        problems.append(f"resource directories carry time stamps {image.stamps}")
    versions = [v for k, v in res.items() if k[0] == RT_VERSION]
    manifests = {k: v for k, v in res.items() if k[0] == RT_MANIFEST}
    if len(versions) != 1:
        problems.append(f"{len(versions)} version resources, want 1")
    else:
        table = check_version(versions[0], version, problems)
    if [k[1] for k in manifests] != [1]:
        problems.append(f"manifests {list(manifests)}, want one of ID 1")
    else:
        check_manifest(next(iter(manifests.values())), problems)
    if windres and not problems:
        check_with_windres(windres, exe, table, next(iter(manifests.values())), problems)
    if problems:
        print(f"{exe}:")
        for p in problems:
            print("  " + p)
        return 1
    print(f"{exe}: {table['ProductName']} {table['FileVersion']}, \"{table['FileDescription']}\"; "
          f"manifest asInvoker, supportedOS {', '.join(SUPPORTED_OS.values())}"
          + ("; windres reads the same" if windres else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
