#!/usr/bin/python3
"""Writes the benchmark's workbooks, shaped as Excel's: the package parts,
worksheets of price rows with shared strings, and pictures that don't
compress (random bytes).

usage: make_bench_workbooks.py OUTDIR

  pictures_40mib.xlsx   40 MiB, about 3 MiB of it cell data
  pictures_200mib.xlsx  200 MiB, about 8 MiB of it cell data
  cells_11mib.xlsx      about 12 MiB, 11 MiB of it cell data
"""
import os
import random
import sys
import zipfile
import zlib

MIB = 1 << 20
WORDS = ["non", "sut", "go'sht", "guruch", "yog'", "shakar", "choy", "un", "tuxum", "olma",
         "Молоко", "Хлеб", "Сыр", "o'rik", "qand", "pishloq", "kolbasa", "sabzi"]
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def sheet_xml(rng, rows, strings):
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet %s %s><sheetData>' % (NS, RNS)]
    for r in range(1, rows + 1):
        s = strings.setdefault(" ".join(rng.choice(WORDS) for _ in range(3)) + " %d" % rng.randrange(10**5),
                               len(strings))
        out.append('<row r="%d"><c r="A%d" t="s"><v>%d</v></c><c r="B%d"><v>%d</v></c>'
                   '<c r="C%d"><v>%.3f</v></c><c r="D%d"><v>%d</v></c></row>'
                   % (r, r, s, r, rng.randrange(10**7), r, rng.uniform(0, 10**5), r, rng.randrange(10**4)))
    out.append('</sheetData><drawing r:id="rId1"/></worksheet>')
    return "".join(out).encode()


def shared_strings(strings):
    items = "".join("<si><t>%s</t></si>" % s for s in strings)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst %s count="%d" uniqueCount="%d">%s</sst>'
            % (NS, len(strings), len(strings), items)).encode()


def fixed_parts(sheets, pictures):
    types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="png" ContentType="image/png"/><Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             + "".join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % k
                       for k in range(1, sheets + 1)) + '</Types>')
    rels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    wb = ('<?xml version="1.0"?><workbook %s %s><sheets>' % (NS, RNS)
          + "".join('<sheet name="Narx%d" sheetId="%d" r:id="rId%d"/>' % (k, k, k) for k in range(1, sheets + 1))
          + '</sheets></workbook>')
    wbrels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
              + "".join('<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet%d.xml"/>' % (k, k)
                        for k in range(1, sheets + 1))
              + '<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
              '<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>')
    styles = '<?xml version="1.0"?><styleSheet %s><fonts count="1"><font/></fonts></styleSheet>' % NS
    return [("[Content_Types].xml", types), ("_rels/.rels", rels), ("docProps/app.xml", "<Properties/>"),
            ("xl/workbook.xml", wb), ("xl/_rels/workbook.xml.rels", wbrels), ("xl/styles.xml", styles),
            ("xl/theme/theme1.xml", "<a:theme/>" * 500)]


def write(path, seed, total, cells, sheets=1):
    rng = random.Random(seed)
    strings = {}
    # Rows needed for the wanted compressed size, found by measuring a sample.
    sample = sheet_xml(random.Random(seed), 20000, {})
    per_row = len(zlib.compress(sample, 6)) / 20000 * 1.25
    rows = int(cells / per_row / sheets)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in fixed_parts(sheets, 0):
            z.writestr(name, text)
        for k in range(1, sheets + 1):
            z.writestr("xl/worksheets/sheet%d.xml" % k, sheet_xml(rng, rows, strings))
            z.writestr("xl/worksheets/_rels/sheet%d.xml.rels" % k, "<Relationships/>")
        z.writestr("xl/sharedStrings.xml", shared_strings(strings))
        z.writestr("xl/drawings/drawing1.xml", "<xdr:wsDr/>" * 100)
        k = 0
        room = lambda: total - 64 * 1024 - z.fp.tell()  # headers and directory fit in 64 KiB
        while room() > 0:
            k += 1
            z.writestr("xl/media/image%d.png" % k, rng.randbytes(min(8 * MIB, room())), zipfile.ZIP_STORED)
    print("%s: %.1f MiB" % (path, os.path.getsize(path) / MIB))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "pictures_40mib.xlsx"), 1, 40 * MIB, 3 * MIB)
    write(os.path.join(out, "pictures_200mib.xlsx"), 2, 200 * MIB, 8 * MIB, sheets=3)
    write(os.path.join(out, "cells_11mib.xlsx"), 3, 12 * MIB, 11 * MIB, sheets=2)


if __name__ == "__main__":
    main()
