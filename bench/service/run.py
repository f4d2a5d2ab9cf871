#!/usr/bin/env python3
"""halvik-service benchmark.

Starts the real service on 127.0.0.1, first over SQLite in a temporary data folder, then over a
throw-away PostgreSQL (initdb into a temporary folder, a unix socket only; run as "nobody" when
this runs as root), and measures with `halvik_service_bench`:

  - sign-ins per second (a challenge and a sign-in each; Argon2id dominates),
  - profile round trips per second (PUT then GET of /api/profile),
  - listing with 100,000 mods: the first page, a keyword search and a deep page.

Build first:

    cmake --preset bench && cmake --build build/bench --target halvik_service_bench
    python3 bench/service/run.py [--seconds 10] [--threads 4]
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
MODS = 100_000
LISTINGS = [
    ("first page", "page=1&page_size=20"),
    ("keyword + kind", "keyword=desert&kind=mod&page=1&page_size=20"),
    ("page 2,500", "page=2500&page_size=20"),
]


class Service:
    def __init__(self, data, database=None):
        # Every bench client is 127.0.0.1 and signs up several users a run.
        argv = [SERVICE, "--listen", "127.0.0.1:0", "--data", data,
                "--register-per-address", "100000", "--register-per-hour", "100000"]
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
        self.process.wait(timeout=30)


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
        self.run("createdb", "-h", self.socket, "-p", str(self.port), "-U", "halvik", "halvik")

    def run(self, tool, *args):
        argv = [os.path.join(self.bin, tool), *args]
        if self.as_nobody:
            argv = ["runuser", "-u", "nobody", "--", *argv]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)

    def url(self):
        return f"postgresql:///halvik?host={self.socket}&port={self.port}&user=halvik"

    def stop(self):
        self.run("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")


def bench(*args):
    out = subprocess.run([BENCH, *map(str, args)], check=True, capture_output=True, text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def measure(name, data, database, seconds, threads):
    rows = []
    service = Service(data, database)
    try:
        for mode in ("signin", "profile"):
            r = bench("load", service.port, mode, seconds, threads)
            rows.append((name, mode, r))
            print(name, mode, r, flush=True)
    finally:
        service.stop()
    bench("seed", database or data, MODS)
    service = Service(data, database)
    try:
        for label, query in LISTINGS:
            r = bench("load", service.port, "list", seconds, threads, query)
            rows.append((name, f"list {MODS:,}: {label}", r))
            print(name, label, r, flush=True)
    finally:
        service.stop()
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args()
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        rows += measure("SQLite", os.path.join(folder, "sqlite-data"), None, args.seconds,
                        args.threads)
        # Its own folder: the cluster's owner ("nobody" under root) must reach it.
        pg_folder = tempfile.mkdtemp(prefix="halvik-pg-")
        try:
            try:
                pg = Postgres(pg_folder)
            except RuntimeError as e:
                print(f"PostgreSQL skipped: {e}")
            else:
                try:
                    rows += measure("PostgreSQL", os.path.join(folder, "pg-data"), pg.url(),
                                    args.seconds, args.threads)
                finally:
                    pg.stop()
        finally:
            shutil.rmtree(pg_folder, ignore_errors=True)
    print(f"{'database':<11} {'measure':<34} {'per s':>8} {'p50 ms':>8} {'p99 ms':>8} {'fail':>5}")
    for name, mode, r in rows:
        print(f"{name:<11} {mode:<34} {r['per_second']:>8.1f} {r['p50_ms']:>8.2f} "
              f"{r['p99_ms']:>8.2f} {r['failures']:>5}")


if __name__ == "__main__":
    main()
