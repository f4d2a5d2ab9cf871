#!/usr/bin/env python3
"""Saves benchmark.

Lists and backs up 1,000, 10,000 and 30,000 saves with Halvik's own operations (one process per
call, as `halvik_saves_bench`) beside the system's tools on the same tree in the same run:
list_saves beside `find -printf` (name, size and time of every file) and backup_saves beside
`cp -a`. Each pair runs in alternating order after a sync, both sides are timed the same way (a
whole process: wall time and the CPU time the kernel accounts), and the ratio is taken pair by
pair; the median and the spread of the ratios are printed. Build first:

    cmake --preset bench && cmake --build build/bench --target halvik_saves_bench
    python3 bench/saves/run.py [--bench build/bench/bench/saves/halvik_saves_bench]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build", "bench", "bench", "saves",
                             "halvik_saves_bench")


def make_saves(folder, count):
    """Saves of 2-8 KiB, one in ten in a subfolder, as a game that autosaves keeps them."""
    block = os.urandom(64 * 1024)
    for i in range(count):
        sub = os.path.join(folder, f"autosave{i % 7}") if i % 10 == 0 else folder
        os.makedirs(sub, exist_ok=True)
        size = 2048 + (i * 613) % 6144
        start = (i * 4099) % (len(block) - size)
        with open(os.path.join(sub, f"save_{i:05d}.rwsave"), "wb") as f:
            f.write(block[start:start + size])


def timed(argv):
    """Wall and CPU seconds of one whole process."""
    os.sync()
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"failed: {' '.join(argv)}")
    return wall, usage.ru_utime + usage.ru_stime


def pairs(halvik, reference, count, cleanup):
    """`count` pairs in alternating order after one warm-up of each."""
    for argv in (halvik, reference):
        timed(argv)
        cleanup()
    results = []
    for i in range(count):
        order = [("h", halvik), ("r", reference)]
        if i % 2:
            order.reverse()
        got = {}
        for side, argv in order:
            got[side] = timed(argv)
            cleanup()
        results.append(got)
    return results


def summary(name, n, results):
    def figures(index):
        h = [r["h"][index] for r in results]
        r = [r["r"][index] for r in results]
        ratios = sorted(a / b for a, b in zip(h, r))
        return statistics.median(h), statistics.median(r), statistics.median(ratios), ratios
    wall = figures(0)
    cpu = figures(1)
    print(f"{name:7} {n:>6} | wall {wall[0] * 1000:8.1f} ms vs {wall[1] * 1000:8.1f} ms"
          f"  ratio {wall[2]:.2f} ({wall[3][0]:.2f}-{wall[3][-1]:.2f})"
          f" | cpu {cpu[0] * 1000:7.1f} ms vs {cpu[1] * 1000:7.1f} ms"
          f"  ratio {cpu[2]:.2f} ({cpu[3][0]:.2f}-{cpu[3][-1]:.2f})", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--counts", default="1000,10000,30000")
    parser.add_argument("--pairs", type=int, default=15)
    args = parser.parse_args()
    bench = os.path.abspath(args.bench)
    print(f"{'':7} {'saves':>6} | Halvik vs reference, medians of {args.pairs} alternated pairs;"
          " ratio: median of the pairs' ratios (min-max)")
    for n in (int(c) for c in args.counts.split(",")):
        with tempfile.TemporaryDirectory(prefix="halvik-saves-bench-") as work:
            game, home, app = (os.path.join(work, d) for d in ("game", "home", "app"))
            saves = os.path.join(game, "saves")
            os.makedirs(home)
            os.makedirs(app)
            make_saves(saves, n)
            copy = os.path.join(work, "copy")
            backups = os.path.join(app, "saves_backup")

            def clean():
                shutil.rmtree(copy, ignore_errors=True)
                shutil.rmtree(backups, ignore_errors=True)

            listed = pairs([bench, "list", game, home, app],
                           ["find", saves, "-printf", "%P\\t%s\\t%T@\\n"], args.pairs, clean)
            summary("list", n, listed)
            backed = pairs([bench, "backup", game, home, app], ["cp", "-a", saves, copy],
                           args.pairs, clean)
            summary("backup", n, backed)


if __name__ == "__main__":
    main()
