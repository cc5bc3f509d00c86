#!/usr/bin/python3
"""The slimming benchmark (not a test). Slims three workbooks with our
slim_tool and, for comparison, extracts the same entries into a new archive
with Info-ZIP's `zip --copy`, copies them raw with Python's zipfile
(py_raw_copy.py), and reads exactly their stored bytes with floor_read, the
floor. Reports wall time (median of RUNS runs of the whole process, page
cache warm) and peak resident memory (the "maximum resident set size" of
/usr/bin/time), then the in-process median of slimming against the floor's
reads, without process start-up.

usage: slim_bench.py BUILD_DIR [WORKDIR]
  BUILD_DIR holds bench/slim_tool and bench/floor_read (a Release build);
  WORKDIR (default /tmp/slim-bench) gets the workbooks and outputs.
"""
import os
import statistics
import struct
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = 21
REPEAT = 31
MIB = 1 << 20
WORKBOOKS = ["pictures_40mib.xlsx", "pictures_200mib.xlsx", "cells_11mib.xlsx"]
sys.path.insert(0, HERE)
from py_raw_copy import kept  # noqa: E402


def kept_entries(path):
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        out = []
        for i in z.infolist():
            if not kept(i.orig_filename):
                continue
            f.seek(i.header_offset)
            n, m = struct.unpack("<HH", f.read(30)[26:30])
            out.append((i.orig_filename, i.header_offset + 30 + n + m, i.compress_size))
        return out


def measure(cmd, out):
    """Wall seconds and peak RSS in bytes of one run. /usr/bin/time reports
    the memory: a child of this Python process would inherit its peak; the
    wall clock is read here, finer than time's 10 ms."""
    if os.path.exists(out):
        os.remove(out)
    rss_file = out + ".rss"
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    with open(rss_file) as f:
        return wall, int(f.read().split()[-1]) * 1024


def check_archive(path, names):
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None or [i.orig_filename for i in z.infolist()] != names:
            sys.exit("%s: not the kept entries" % path)


def main():
    build = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else "/tmp/slim-bench"
    os.makedirs(work, exist_ok=True)
    if not all(os.path.exists(os.path.join(work, w)) for w in WORKBOOKS):
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_bench_workbooks.py"), work], check=True)
    slim_tool = os.path.join(build, "bench", "slim_tool")
    floor = os.path.join(build, "bench", "floor_read")
    rows, inproc = [], []
    for w in WORKBOOKS:
        src = os.path.join(work, w)
        entries = kept_entries(src)
        names = [e[0] for e in entries]
        ranges = os.path.join(work, w + ".ranges")
        with open(ranges, "w") as f:
            f.writelines("%d %d\n" % (o, l) for _, o, l in entries)
        out = os.path.join(work, "out.xlsx")
        contenders = [
            ("slimXlsx (slim_tool)", [slim_tool, src, out], True),
            ("floor: reads of the kept bytes", [floor, src, ranges, out], False),
            ("zip --copy (Info-ZIP)", ["zip", "-q", "-nw", "-U", src] + names + ["--out", out], True),
            ("Python zipfile raw copy", ["/usr/bin/python3", os.path.join(HERE, "py_raw_copy.py"), src, out], True),
        ]
        for label, cmd, is_zip in contenders:  # warm the page cache, check the outputs
            measure(cmd, out)
            if is_zip:
                check_archive(out, names)
        result_size = os.path.getsize(out)
        runs = {label: [] for label, _, _ in contenders}
        for _ in range(RUNS):  # in turns, so that a slow moment of the machine hits all alike
            for label, cmd, _ in contenders:
                runs[label].append(measure(cmd, out))
        figures = {label: (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs))
                   for label, rs in runs.items()}
        floor_wall = figures["floor: reads of the kept bytes"][0]
        for label, (wall, rss) in figures.items():
            rows.append((w, os.path.getsize(src), result_size, label, wall, wall / floor_wall, rss))
        t_slim = float(subprocess.run([slim_tool, src, out, str(REPEAT)], capture_output=True, text=True, check=True).stdout)
        t_floor = float(subprocess.run([floor, src, ranges, out, str(REPEAT)], capture_output=True, text=True, check=True).stdout)
        inproc.append((w, t_slim, t_floor))

    print("Process runs: median of %d, page cache warm\n" % RUNS)
    print("| workbook | size MiB | result MiB | program | wall ms | × floor | peak RSS MiB | RSS − result MiB |")
    print("|---|---:|---:|---|---:|---:|---:|---:|")
    for w, size, res, label, wall, ratio, rss in rows:
        print("| %s | %.1f | %.2f | %s | %.2f | %.2f | %.1f | %.1f |"
              % (w, size / MIB, res / MIB, label, wall * 1000, ratio, rss / MIB, (rss - res) / MIB))
    print("\nIn the process: median of %d runs of slimXlsx and of the floor's reads\n" % REPEAT)
    print("| workbook | slimXlsx ms | floor ms | × floor |")
    print("|---|---:|---:|---:|")
    for w, s, f in inproc:
        print("| %s | %.3f | %.3f | %.2f |" % (w, s * 1000, f * 1000, s / f))


if __name__ == "__main__":
    main()
