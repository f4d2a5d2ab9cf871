#!/usr/bin/env python3
"""Bridge call benchmark.

Measures page calls over Halvik's loopback transport beside nginx serving a small static file of
the same size on the same machine, as the floor. One client program measures both, in the same
run, alternating which goes first in each round: 10,000 calls over one kept-alive connection, then
10,000 calls spread over 8 concurrent kept-alive connections. Build first:

    cmake --preset bench && cmake --build build/bench --target halvik_bridge_bench
    python3 bench/bridge/run.py [--bench build/bench/bench/bridge/halvik_bridge_bench] [--rounds 5]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from local_nginx import start_nginx as start_nginx_serving  # noqa: E402

ANSWER = b'{"version": "2.3.1", "build_date": "2026-08-05"}'
CALLS = 10_000
WARMUP = 500


def start_nginx(work):
    root = os.path.join(work, "www")
    os.makedirs(root)
    with open(os.path.join(root, "app_info.json"), "wb") as f:
        f.write(ANSWER)
    proc, port = start_nginx_serving(root, work, """keepalive_requests 1000000;
  keepalive_timeout 60s;
  tcp_nodelay on;""", connections=256)
    request = (f"GET /app_info.json HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
               "Accept: */*\r\n\r\n").encode()
    return proc, port, request


def start_halvik(bench):
    proc = subprocess.Popen([bench, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    info = json.loads(proc.stdout.readline())
    port = info["port"]
    request = (f"POST /__hvk/call/get_app_info HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
               f"X-Hvk-Token: {info['token']}\r\nContent-Type: application/json\r\n"
               "Content-Length: 2\r\n\r\n[]").encode()
    return proc, port, request


def measure(bench, port, request_file, clients):
    done = subprocess.run([bench, "measure", str(port), str(clients), str(CALLS), str(WARMUP),
                           request_file], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def summary(runs):
    medians = [r["median_us"] for r in runs]
    return {
        "median_us": statistics.median(medians),
        "median_spread_us": [min(medians), max(medians)],
        "p99_us": statistics.median(r["p99_us"] for r in runs),
        "worst_us": max(r["worst_us"] for r in runs),
        "calls_per_s": statistics.median(r["calls_per_s"] for r in runs),
        "reconnects": sum(r["reconnects"] for r in runs),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default="build/bench/bench/bridge/halvik_bridge_bench")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    bench = os.path.abspath(args.bench)

    with tempfile.TemporaryDirectory(prefix="halvik-bridge-bench-") as work:
        nginx, nginx_port, nginx_request = start_nginx(work)
        halvik, halvik_port, halvik_request = start_halvik(bench)
        targets = {"halvik": (halvik_port, halvik_request), "nginx": (nginx_port, nginx_request)}
        files = {}
        for name, (_, request) in targets.items():
            files[name] = os.path.join(work, f"{name}.request")
            with open(files[name], "wb") as f:
                f.write(request)
        results = {(name, clients): [] for name in targets for clients in (1, 8)}
        try:
            for round_ in range(args.rounds):
                order = ["halvik", "nginx"] if round_ % 2 == 0 else ["nginx", "halvik"]
                for clients in (1, 8):
                    for name in order:
                        port = targets[name][0]
                        results[(name, clients)].append(measure(bench, port, files[name], clients))
        finally:
            halvik.stdin.close()
            halvik.wait(timeout=30)
            nginx.terminate()
            nginx.wait(timeout=30)

    report = {}
    for clients in (1, 8):
        halvik_summary = summary(results[("halvik", clients)])
        nginx_summary = summary(results[("nginx", clients)])
        report[f"{clients}_client" + ("s" if clients > 1 else "")] = {
            "halvik": halvik_summary,
            "nginx": nginx_summary,
            "median_ratio": round(halvik_summary["median_us"] / nginx_summary["median_us"], 2),
        }
    report["method"] = (f"{args.rounds} alternated rounds; each: {CALLS} calls after {WARMUP} "
                        "unmeasured, per configuration; medians and p99 are the median over "
                        "rounds, worst the worst call of all rounds")
    print(json.dumps(report, indent=2))


if __name__ == "__main__":
    main()
