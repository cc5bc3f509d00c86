#!/usr/bin/python3
"""Writes a price workbook for the benchmarks: a sheet of price rows and
pictures of random pixels (which no compressor shrinks, as with photos).

    make_workbook.py OUT PICTURE_MIB ROWS

Made with openpyxl, so any spreadsheet reader opens it."""
import io
import random
import sys

from openpyxl import Workbook
from openpyxl.drawing.image import Image
from PIL import Image as PilImage


def picture(rng, nbytes):
    side = int((nbytes / 3) ** 0.5)
    raw = rng.randbytes(side * side * 3)
    png = io.BytesIO()
    PilImage.frombytes("RGB", (side, side), raw).save(png, format="PNG", compress_level=1)
    png.seek(0)
    return Image(png)


def main():
    out, picture_mib, rows = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(8)
    wb = Workbook()
    ws = wb.active
    ws.title = "Narxlar"
    ws.append(["kod", "nomi", "narxi", "qoldiq"])
    for i in range(rows):
        ws.append([1000 + i, f"Mahsulot {rng.randrange(10**6)} {rng.choice('ABCDEFGH')}",
                   rng.randrange(100, 10**7) / 100, rng.randrange(1000)])
    each = 4 * 1024 * 1024
    count = max(1, round(picture_mib * 1024 * 1024 / each)) if picture_mib > 0 else 0
    for n in range(count):
        ws.add_image(picture(rng, each), f"F{2 + n * 30}")
    wb.save(out)


if __name__ == "__main__":
    main()
