#!/usr/bin/env python3
"""Download and unpacking benchmark.

Serves a 1 GiB file from nginx on 127.0.0.1 and compares Halvik's download with `curl -o`, reports
the download's peak memory and how well speed limits hold, then compares unpacking a 200 MB archive
of 5000 files with `unzip -q`. Build first:

    cmake --preset bench && cmake --build build/bench --target halvik_download_bench
    python3 bench/download/run.py [--bench build/bench/bench/download/halvik_download_bench]
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import tempfile
import time
import zipfile

GIB = 1 << 30
LIMITS = [256 * 1024, 1 << 20, 8 << 20]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_file(path, size):
    block = os.urandom(16 << 20)
    with open(path, "wb") as f:
        for _ in range(size // len(block)):
            f.write(block)


def start_nginx(root, work):
    port = free_port()
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""
worker_processes 1;
daemon off;
pid {work}/nginx.pid;
events {{ worker_connections 64; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path {work}/body;
  proxy_temp_path {work}/proxy;
  fastcgi_temp_path {work}/fastcgi;
  uwsgi_temp_path {work}/uwsgi;
  scgi_temp_path {work}/scgi;
  server {{ listen 127.0.0.1:{port}; root {root}; }}
}}
""")
    proc = subprocess.Popen(["nginx", "-p", work, "-e", f"{work}/error.log", "-c", conf])
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return proc, port
        except OSError:
            time.sleep(0.05)
    proc.terminate()
    raise RuntimeError("nginx did not start")


def timed(cmd):
    start = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def run_json(cmd):
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{cmd} failed: {done.stdout}{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def make_archive(path, files, total):
    size = total // files
    block = os.urandom(size * 4)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for i in range(files):
            start = (i * 7919) % (len(block) - size)
            z.writestr(f"game/dir{i % 50:02d}/file{i:04d}.bin", block[start:start + size])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default="build/bench/bench/download/halvik_download_bench")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    bench = os.path.abspath(args.bench)

    work = tempfile.mkdtemp(prefix="halvik-bench-")
    os.chmod(work, 0o755)  # nginx's workers read as another user
    nginx = None
    try:
        www = os.path.join(work, "www")
        os.makedirs(www)
        make_file(os.path.join(www, "big.bin"), GIB)
        nginx, port = start_nginx(www, work)
        url = f"http://127.0.0.1:{port}/big.bin"
        out = os.path.join(work, "out.bin")

        def fresh():
            if os.path.exists(out):
                os.remove(out)

        fresh()
        timed(["curl", "-sf", "-o", out, url])  # warm the page cache
        curl_times, halvik_times, rss = [], [], []
        for _ in range(args.runs):
            fresh()
            curl_times.append(timed(["curl", "-sf", "-o", out, url]))
            assert os.path.getsize(out) == GIB
            fresh()
            result = run_json([bench, "fetch", url, out])
            assert result["status"] == "completed" and result["bytes"] == GIB, result
            halvik_times.append(result["seconds"])
            rss.append(result["peak_rss_kib"])
        fresh()
        curl_rate = GIB / statistics.median(curl_times) / (1 << 20)
        halvik_rate = GIB / statistics.median(halvik_times) / (1 << 20)
        print(f"throughput: halvik {halvik_rate:.0f} MiB/s, curl -o {curl_rate:.0f} MiB/s, "
              f"ratio {halvik_rate / curl_rate:.3f} (goal >= 0.95)")
        print(f"peak RSS of the download: {max(rss) / 1024:.1f} MB (goal < 30 MB)")

        for limit in LIMITS:
            fresh()
            result = run_json([bench, "limit", url, out, str(limit), "10"])
            print(f"limit {limit // 1024} KiB/s: {result['rate'] / 1024:.1f} KiB/s over "
                  f"{result['seconds']:.1f} s, ratio {result['ratio']:.3f} (goal 0.97-1.03)")
        fresh()

        archive = os.path.join(work, "archive.zip")
        make_archive(archive, 5000, 200 * 1000 * 1000)
        unzip_times, halvik_unzip = [], []
        for _ in range(args.runs):
            target = os.path.join(work, "unzip")
            shutil.rmtree(target, ignore_errors=True)
            unzip_times.append(timed(["unzip", "-q", "-o", archive, "-d", target]))
            shutil.rmtree(target, ignore_errors=True)
            halvik_unzip.append(run_json([bench, "unzip", archive, target])["seconds"])
            shutil.rmtree(target, ignore_errors=True)
        size = os.path.getsize(archive) / 1e6
        u, h = statistics.median(unzip_times), statistics.median(halvik_unzip)
        print(f"unpacking {size:.0f} MB, 5000 files: halvik {h:.2f} s, unzip -q {u:.2f} s, "
              f"ratio {h / u:.2f} (goal <= 1.2)")
    finally:
        if nginx is not None:
            nginx.terminate()
            nginx.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
