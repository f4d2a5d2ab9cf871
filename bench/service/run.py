#!/usr/bin/env python3
"""halvik-service benchmark.

Starts the real service on 127.0.0.1, first over SQLite in a temporary data folder, then over a
throw-away PostgreSQL (initdb into a temporary folder, a unix socket only; run as "nobody" when
this runs as root), and measures with `halvik_service_bench`:

  - sign-ins per second (a challenge and a sign-in each; Argon2id dominates),
  - profile round trips per second (PUT then GET of /api/profile),
  - listing with 100,000 mods: the first page, a keyword search and a deep page,
  - keyword search latency with 100,000 mods, one client (Latin keywords found in an eighth of
    the catalogue and in 11 mods, Chinese keywords of 2 and 4 characters),
  - /api/health latency (a new connection each time) while 12 clients search, without and with
    16 slow clients holding connections (one more header line every 3 s).

With --reference PATH (a halvik-service built from an earlier commit, e.g. the base of a change)
the search and health figures are also taken for that build, over its own schema and the same
catalogue, and shown beside this build's. A reference build:

    git worktree add ../ref-78d639c 78d639c
    cd ../ref-78d639c && cmake --preset bench && cmake --build build/bench --target halvik_service

Build first:

    cmake --preset bench && cmake --build build/bench --target halvik_service halvik_service_bench
    python3 bench/service/run.py [--seconds 10] [--threads 4] [--reference PATH]
"""

import argparse
import glob
import json
import os
import pwd
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "..", "build", "bench")
SERVICE = os.path.join(BUILD, "service", "halvik-service")
BENCH = os.path.join(BUILD, "bench", "service", "halvik_service_bench")
MODS = 100_000  # --mods changes it, for a quick try of the script
LISTINGS = [
    ("first page", "page=1&page_size=20"),
    ("keyword + kind", "keyword=desert&kind=mod&page=1&page_size=20"),
    ("page 2,500", "page=2500&page_size=20"),
]
# What the seeded catalogue holds: see `seed` in service_bench.cpp.
KEYWORDS = [
    ("desert (1 in 8)", "desert"),
    ("pack 4242 (11)", "pack%204242"),
    ("坦克 (2 chars)", "%E5%9D%A6%E5%85%8B"),
    ("沙漠风暴 (4 chars)", "%E6%B2%99%E6%BC%A0%E9%A3%8E%E6%9A%B4"),
]
SEARCHERS = 12
SLOW_CLIENTS = 16


class Service:
    def __init__(self, binary, data, database=None):
        argv = [binary, "--listen", "127.0.0.1:0", "--data", data]
        # Every bench client is 127.0.0.1 and signs up several users a run; a build from before
        # the registration limits knows no such options.
        if "--register-per-address" in subprocess.run([binary, "--help"], capture_output=True,
                                                      text=True).stdout:
            argv += ["--register-per-address", "100000", "--register-per-hour", "100000"]
        if database:
            argv += ["--database", database]
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening on http://127.0.0.1:"):
            raise SystemExit(f"service did not start: {line!r}")
        self.port = int(line.rsplit(":", 1)[1])

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)


class Postgres:
    def __init__(self, folder):
        found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        if not found:
            raise RuntimeError("PostgreSQL is not installed")
        self.bin = os.path.dirname(found[-1])
        self.folder = folder
        self.socket = os.path.join(folder, "socket")
        os.makedirs(self.socket)
        self.as_nobody = os.geteuid() == 0
        if self.as_nobody:
            nobody = pwd.getpwnam("nobody")
            for path in (folder, self.socket):
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
        self.port = 20000 + os.getpid() % 20000
        data = os.path.join(folder, "cluster")
        self.run("initdb", "-D", data, "-U", "halvik", "--auth=trust", "-E", "UTF8", "--no-sync")
        self.run("pg_ctl", "-D", data, "-l", os.path.join(folder, "log"), "-w", "-o",
                 f"-k {self.socket} -p {self.port} -c listen_addresses=''", "start")
        self.data = data

    def run(self, tool, *args):
        argv = [os.path.join(self.bin, tool), *args]
        if self.as_nobody:
            argv = ["runuser", "-u", "nobody", "--", *argv]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)

    def database(self, name):
        """A fresh database's URL."""
        self.run("createdb", "-h", self.socket, "-p", str(self.port), "-U", "halvik", name)
        return f"postgresql:///{name}?host={self.socket}&port={self.port}&user=halvik"

    def stop(self):
        self.run("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")


def bench(*args):
    # A run with failed requests still prints its figures (and exits with 1): they count them.
    out = subprocess.run([BENCH, *map(str, args)], capture_output=True, text=True)
    lines = out.stdout.strip().splitlines()
    if not lines:
        raise SystemExit(f"halvik_service_bench {' '.join(map(str, args))}: {out.stderr.strip()}")
    return json.loads(lines[-1])


def measure(build, binary, data, database, seconds, threads, everything):
    """Figures of one build over one database, keyed by measure name."""
    figures = {}
    # The service makes its own schema; the catalogue goes into it afterwards.
    service = Service(binary, data, database)
    try:
        for mode in ("signin", "profile") if everything else ():
            figures[mode] = bench("load", service.port, mode, seconds, threads)
            print(build, mode, figures[mode], flush=True)
    finally:
        service.stop()
    bench("seed", database or data, MODS)
    service = Service(binary, data, database)
    try:
        for label, query in LISTINGS if everything else ():
            name = f"list {MODS:,}: {label}"
            figures[name] = bench("load", service.port, "list", seconds, threads, query)
            print(build, name, figures[name], flush=True)
        for label, keyword in KEYWORDS:
            name = f"search {label}"
            figures[name] = bench("load", service.port, "list", seconds, 1,
                                  f"keyword={keyword}&page=1&page_size=20")
            print(build, name, figures[name], flush=True)
        queries = [f"keyword={k}&page=1&page_size=20" for _, k in KEYWORDS]
        for slow in (0, SLOW_CLIENTS):
            name = f"health, {SEARCHERS} searching" + (f" + {slow} slow" if slow else "")
            figures[name] = bench("underload", service.port, seconds, SEARCHERS, slow, *queries)
            print(build, name, figures[name], flush=True)
    finally:
        service.stop()
    return figures


def measure_database(name, folder, pg, args):
    """This build's figures and, with --reference, the reference build's."""
    builds = [("this", SERVICE, True)]
    if args.reference:
        builds.append(("reference", args.reference, False))
    results = {}
    for build, binary, everything in builds:
        data = os.path.join(folder, f"{name}-{build}")
        database = pg.database(f"halvik_{build}") if pg else None
        results[build] = measure(f"{name} {build}", binary, data, database, args.seconds,
                                 args.threads, everything)
    return results


def print_table(all_results, with_reference):
    header = f"{'database':<11} {'measure':<36} {'per s':>8} {'p50 ms':>8} {'p99 ms':>8} {'fail':>5}"
    if with_reference:
        header += f"   | reference: {'per s':>8} {'p50 ms':>8} {'p99 ms':>8} {'fail':>5}"
    print(header)
    for database, results in all_results:
        mine = results["this"]
        theirs = results.get("reference", {})
        for measure, r in mine.items():
            line = (f"{database:<11} {measure:<36} {r['per_second']:>8.1f} {r['p50_ms']:>8.2f} "
                    f"{r['p99_ms']:>8.2f} {r['failures']:>5}")
            if measure in theirs:
                t = theirs[measure]
                line += (f"   | {'':>10} {t['per_second']:>8.1f} {t['p50_ms']:>8.2f} "
                         f"{t['p99_ms']:>8.2f} {t['failures']:>5}")
            print(line)
            for build, r2 in (("this", r), ("reference", theirs.get(measure))):
                if r2 and "search" in r2 and r2.get("mode") == "underload":
                    s = r2["search"]
                    print(f"{'':<11}   {build}: searches meanwhile {s['per_second']:.1f}/s, "
                          f"p50 {s['p50_ms']:.1f} ms, p99 {s['p99_ms']:.1f} ms, "
                          f"{s['failures']} failed; health max {r2['max_ms']:.0f} ms")


def main():
    global MODS
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--reference", help="a halvik-service binary to measure beside this one")
    parser.add_argument("--mods", type=int, default=MODS)
    args = parser.parse_args()
    MODS = args.mods
    if args.reference and not os.access(args.reference, os.X_OK):
        raise SystemExit(f"no program at {args.reference}")
    all_results = []
    with tempfile.TemporaryDirectory() as folder:
        all_results.append(("SQLite", measure_database("sqlite", folder, None, args)))
        # Its own folder: the cluster's owner ("nobody" under root) must reach it.
        pg_folder = tempfile.mkdtemp(prefix="halvik-pg-")
        try:
            try:
                pg = Postgres(pg_folder)
            except RuntimeError as e:
                print(f"PostgreSQL skipped: {e}")
            else:
                try:
                    all_results.append(("PostgreSQL",
                                        measure_database("postgresql", folder, pg, args)))
                finally:
                    pg.stop()
        finally:
            shutil.rmtree(pg_folder, ignore_errors=True)
    print_table(all_results, bool(args.reference))


if __name__ == "__main__":
    main()
