#!/usr/bin/env python3
"""Writes the release archive: konnektor.exe, the guide as QOLLANMA.txt and
SHA256SUMS, the same bytes from the same sources wherever and whenever it runs.

usage: release.py EXE GUIDE_MD ZIP EPOCH

EPOCH (seconds since 1970, UTC) is the time every entry carries, the last
commit's time as a rule, so that nothing of the moment of building gets in.
"""
import hashlib
import re
import sys
import textwrap
import time
import zipfile

WIDTH = 78


KEEP = "\x01"  # a blank inside a program text, never a place to break a line


def wrap(text, indent):
    return textwrap.fill(text, WIDTH, initial_indent=indent, subsequent_indent=indent,
                         break_long_words=False, break_on_hyphens=False)


def inline(text):
    """Markdown marks into what reads well in Notepad: program texts in
    guillemets, bold as plain text."""
    text = re.sub(r"`([^`]+)`", lambda m: "«" + m.group(1).replace(" ", KEEP) + "»", text)
    return text.replace("**", "")


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split("|")]


def guide_text(md):
    """The guide as plain text: headings underlined, each table row a block of
    its own (a wide table would run off a Notepad window), screen examples
    indented, and the program's lines never broken."""
    out = []
    lines = md.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(("    " + lines[i]).rstrip(" ") if lines[i].strip() else "")
                i += 1
            i += 1
            continue
        if line.startswith("#"):
            title = inline(line.lstrip("#").strip())
            out += [title, ("=" if line.startswith("# ") else "-") * len(title)]
            i += 1
            continue
        if line.startswith("|"):
            head = cells(line)
            i += 2  # the header and the |---| line
            while i < len(lines) and lines[i].startswith("|"):
                row = cells(lines[i])
                out.append(inline(row[0]))
                for name, value in zip(head[1:], row[1:]):
                    out.append(wrap(f"{name}: {inline(value)}", "    "))
                out.append("")
                i += 1
            if out and out[-1] == "":
                out.pop()
            continue
        if not line.strip():
            out.append("")
            i += 1
            continue
        # A paragraph or a list item with its continuation lines.
        para = [line]
        i += 1
        while i < len(lines) and lines[i].strip() and not lines[i].startswith(("#", "|", "```", "- ")) \
                and not re.match(r"\d+\. ", lines[i]):
            para.append(lines[i])
            i += 1
        m = re.match(r"(- |\d+\. )", para[0])
        lead = m.group(1) if m else ""
        text = inline(" ".join(p.strip() for p in para))
        body = wrap(text[len(lead):], " " * len(lead))
        out.append(lead + body[len(lead):])
    return "\n".join(out).rstrip("\n").replace(KEEP, " ") + "\n"


def main():
    exe_path, guide_path, zip_path, epoch = sys.argv[1:5]
    exe = open(exe_path, "rb").read()
    md = open(guide_path, encoding="utf-8").read()
    guide = b"\xef\xbb\xbf" + guide_text(md).replace("\n", "\r\n").encode("utf-8")
    files = [("konnektor.exe", exe), ("QOLLANMA.txt", guide)]
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode()))

    # A ZIP time is local wall time in 2-second steps from 1980 on.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]
    with zipfile.ZipFile(zip_path, "w") as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # permission bits below, as Unix keeps them
            info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            z.writestr(info, data, compresslevel=9)
    print(sums, end="")


if __name__ == "__main__":
    main()
