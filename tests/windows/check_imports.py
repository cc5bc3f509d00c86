#!/usr/bin/env python3
"""check_imports.py OBJDUMP LIST EXE: fails when the Windows program EXE
imports a function or DLL named in LIST (post_windows7_imports.txt), read
from its import table as OBJDUMP -p prints it. A missing EXE skips (exit 77)
unless KONNEKTOR_REQUIRE_WINDOWS is set."""
import fnmatch
import os
import re
import shutil
import subprocess
import sys

from missing import missing


def read_list(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                names.append(line)
    return names


def imports(objdump, exe):
    """{dll: [function, ...]} from objdump -p's import tables."""
    out = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    table, dll = {}, None
    for line in out.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1)
            table.setdefault(dll, [])
            continue
        # "\t<vma>\t  <hint>  <name>" inside an import table
        m = re.match(r"\t[0-9a-f]+\t\s*[0-9]+\s+(\S+)", line)
        if m and dll:
            table[dll].append(m.group(1))
    return table


def main():
    objdump, listfile, exe = sys.argv[1:4]
    if not os.path.exists(exe):
        return missing(exe, "./dev windows builds it")
    if not shutil.which(objdump):
        return missing(objdump, "binutils-mingw-w64-x86-64")
    banned = read_list(listfile)
    functions = {n for n in banned if ".dll" not in n.lower()}
    dll_patterns = [n.lower() for n in banned if ".dll" in n.lower()]
    table = imports(objdump, exe)
    count = sum(len(v) for v in table.values())
    # An import table read as empty would pass anything.
    if "kernel32.dll" not in {d.lower() for d in table} or count < 20:
        print(f"could not read the import table of {exe}: {table}")
        return 1
    bad = []
    for dll, names in sorted(table.items()):
        if any(fnmatch.fnmatchcase(dll.lower(), p) for p in dll_patterns):
            bad.append(f"{dll} (the whole DLL)")
        bad += [f"{dll}!{n}" for n in names if n in functions]
    if bad:
        print(f"{exe} imports what Windows 7 SP1 lacks; look it up at run time instead:")
        for b in bad:
            print("  " + b)
        return 1
    print(f"{exe}: {count} functions from {len(table)} DLLs ({', '.join(sorted(table))}), "
          f"none of the {len(banned)} entries of {os.path.basename(listfile)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
