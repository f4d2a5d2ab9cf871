#!/usr/bin/env python3
"""Download and unpacking benchmark: Halvik against curl and unzip, timed the same way.

Both sides run as whole processes and are timed from start to exit by this script: Halvik through
halvik_download_bench (its real DownloadManager and unpacker), the references as `curl -sf -o` and
`unzip -q -o`. Each pair runs in alternating order, everything written before is flushed (sync)
before every run, and the ratio of each pair is kept so the spread shows how settled it is.

  1. Download: a file (1 GiB by default) served by nginx on 127.0.0.1, written to disk.
  2. Speed limits: bytes held after 10 s under 256 KiB/s, 1 MiB/s and 8 MiB/s.
  3. Unpacking: a stored archive of random members (file creation and copying) and a deflated
     archive of text-like members (inflating), each about 200 MB in 2000 files.

Build first, then run from the repository root:

    cmake --preset bench && cmake --build build/bench --target halvik_download_bench
    python3 bench/download/run.py [--pairs 10] [--size-mib 1024] [--no-limits]
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from local_nginx import start_nginx  # noqa: E402

LIMITS = [256 * 1024, 1 << 20, 8 << 20]
UNPACK_FILES = 2000
UNPACK_BYTES = 200 * 1000 * 1000


def make_file(path, size):
    block = os.urandom(16 << 20)
    with open(path, "wb") as f:
        written = 0
        while written < size:
            part = block[: min(len(block), size - written)]
            f.write(part)
            written += len(part)


def run_timed(cmd):
    """Runs a whole process after flushing earlier writes; returns (seconds, stdout)."""
    os.sync()
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{cmd} failed: {done.stdout}{done.stderr}")
    return seconds, done.stdout


def last_json(stdout):
    return json.loads(stdout.strip().splitlines()[-1])


def spread(values):
    """Median, the quartiles and the extremes of a list, as text."""
    ordered = sorted(values)
    if len(ordered) >= 4:
        q1, _, q3 = statistics.quantiles(ordered, n=4)
    else:
        q1, q3 = ordered[0], ordered[-1]
    return (f"median {statistics.median(ordered):.3f}, quartiles {q1:.3f}-{q3:.3f}, "
            f"range {ordered[0]:.3f}-{ordered[-1]:.3f}")


def alternate(pairs, halvik, reference, reset):
    """Runs `pairs` pairs in alternating order; returns the lists of Halvik's and the reference's
    times. `reset` runs before each side (outside the timing)."""
    halvik_times, reference_times, outputs = [], [], []
    for i in range(pairs):
        sides = [("halvik", halvik), ("reference", reference)]
        if i % 2 == 1:
            sides.reverse()
        for name, cmd in sides:
            reset()
            seconds, stdout = run_timed(cmd)
            if name == "halvik":
                halvik_times.append(seconds)
                outputs.append(stdout)
            else:
                reference_times.append(seconds)
    return halvik_times, reference_times, outputs


def bench_download(args, bench, url, out, size):
    def reset():
        if os.path.exists(out):
            os.remove(out)

    reset()
    run_timed(["curl", "-sf", "-o", out, url])  # the served file into the page cache
    halvik, curl, outputs = alternate(args.pairs, [bench, "fetch", url, out],
                                      ["curl", "-sf", "-o", out, url], reset)
    reset()
    for stdout in outputs:
        result = last_json(stdout)
        assert result["status"] == "completed" and result["bytes"] == size, result
    rss = max(last_json(stdout)["peak_rss_kib"] for stdout in outputs)
    ratios = [c / h for h, c in zip(halvik, curl)]  # Halvik's throughput over curl's
    mib = size / (1 << 20)
    print(f"download {mib:.0f} MiB to disk, {args.pairs} alternated pairs")
    print(f"  halvik {mib / statistics.median(halvik):.0f} MiB/s, curl -o "
          f"{mib / statistics.median(curl):.0f} MiB/s (medians)")
    print(f"  throughput ratio halvik/curl: {spread(ratios)} (goal >= 0.97)")
    print(f"  peak RSS of the download: {rss / 1024:.1f} MB")


def bench_limits(bench, url, out):
    for limit in LIMITS:
        if os.path.exists(out):
            os.remove(out)
        _, stdout = run_timed([bench, "limit", url, out, str(limit), "10"])
        result = last_json(stdout)
        print(f"limit {limit // 1024} KiB/s: {result['rate'] / 1024:.1f} KiB/s over "
              f"{result['seconds']:.1f} s, ratio {result['ratio']:.3f} (goal 0.97-1.03)")
    if os.path.exists(out):
        os.remove(out)


def text_block(size, seed):
    """Text that compresses like game data files (ini, xml, logs): words from a small vocabulary."""
    rng = random.Random(seed)
    words = ["unit", "tank", "builder", "range", "armour", "speed", "hp", "=", "true", "false",
             "[core]", "[graphics]", "image:", "price:", "maxHp:", "turretSize:", "</item>",
             "<item", "name=\"", "\"", "\n", "\n", "0", "1", "25", "100", "0.5", "#"]
    parts, length = [], 0
    while length < size:
        word = rng.choice(words) + (" " if rng.random() < 0.7 else "")
        parts.append(word)
        length += len(word)
    return "".join(parts).encode()[:size]


def make_archive(path, compressible):
    size = UNPACK_BYTES // UNPACK_FILES
    block = text_block(size * 8, 1) if compressible else os.urandom(size * 8)
    method = zipfile.ZIP_DEFLATED if compressible else zipfile.ZIP_STORED
    with zipfile.ZipFile(path, "w", method) as z:
        for i in range(UNPACK_FILES):
            start = (i * 7919) % (len(block) - size)
            z.writestr(f"game/dir{i % 50:02d}/file{i:04d}.txt", block[start:start + size])


def bench_unpack(args, bench, work):
    target = os.path.join(work, "unzip")

    def reset():
        shutil.rmtree(target, ignore_errors=True)

    for name, compressible, goal in [("stored, random members", False, ""),
                                     ("deflated, text-like members", True, " (goal <= 0.6)")]:
        archive = os.path.join(work, "archive.zip")
        make_archive(archive, compressible)
        halvik, unzip, _ = alternate(args.pairs, [bench, "unzip", archive, target],
                                     ["unzip", "-q", "-o", archive, "-d", target], reset)
        reset()
        ratios = [h / u for h, u in zip(halvik, unzip)]  # time, lower is better
        print(f"unpack {name}: {os.path.getsize(archive) / 1e6:.0f} MB archive, "
              f"{UNPACK_FILES} files, {args.pairs} alternated pairs")
        print(f"  halvik {statistics.median(halvik):.2f} s, unzip -q "
              f"{statistics.median(unzip):.2f} s (medians)")
        print(f"  time ratio halvik/unzip: {spread(ratios)}{goal}")
        os.remove(archive)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default="build/bench/bench/download/halvik_download_bench")
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--no-limits", action="store_true")
    parser.add_argument("--only", choices=["download", "unpack"])
    args = parser.parse_args()
    bench = os.path.abspath(args.bench)

    work = tempfile.mkdtemp(prefix="halvik-bench-")
    os.chmod(work, 0o755)  # nginx's workers read as another user
    nginx = None
    try:
        if args.only != "unpack":
            www = os.path.join(work, "www")
            os.makedirs(www)
            size = args.size_mib << 20
            make_file(os.path.join(www, "big.bin"), size)
            nginx, port = start_nginx(www, work, "sendfile on;\n  tcp_nopush on;")
            url = f"http://127.0.0.1:{port}/big.bin"
            out = os.path.join(work, "out.bin")
            bench_download(args, bench, url, out, size)
            if not args.no_limits:
                bench_limits(bench, url, out)
            nginx.terminate()
            nginx.wait()
            nginx = None
            shutil.rmtree(www)
        if args.only != "download":
            bench_unpack(args, bench, work)
    finally:
        if nginx is not None:
            nginx.terminate()
            nginx.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
