#!/usr/bin/env python3
"""halvik-devserver.exe started under Wine serves the page and answers calls from Linux clients.
Its folders have Chinese names: they must reach it intact (Windows' ANSI arguments would not).

Usage: devserver_under_wine.py WINE_RUN DEVSERVER_EXE FRONTEND_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request


def windows_path(wine_run, path):
    out = subprocess.run([wine_run, "winepath", "-w", path], capture_output=True, text=True,
                         check=True)
    return out.stdout.strip()


def request(url, port, body=None, token=None, host=None):
    headers = {"Host": host or f"127.0.0.1:{port}"}
    if token is not None:
        headers["X-Hvk-Token"] = token
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, headers=headers,
                                 method="GET" if body is None else "POST")
    try:
        with urllib.request.urlopen(req, timeout=30) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def main():
    wine_run, devserver, frontend = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="halvik-wine-devserver-") as root:
        app_dir = os.path.join(root, "玩家 数据")
        os.makedirs(app_dir)
        page_dir = os.path.join(root, "页面")
        shutil.copytree(frontend, page_dir)
        server = subprocess.Popen(
            [wine_run, devserver, "--port", "0", "--token", "t",
             "--app-dir", windows_path(wine_run, app_dir),
             "--home", windows_path(wine_run, app_dir),
             "--frontend", windows_path(wine_run, page_dir)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            port = None
            for line in server.stdout:
                print(line.rstrip())
                found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
                if found:
                    port = int(found.group(1))
                    break
            assert port, "the devserver never said where it listens"
            base = f"http://127.0.0.1:{port}"

            status, page = request(base + "/", port)
            assert status == 200 and b"<html" in page.lower(), (status, page[:200])
            assert b"/__hvk/bridge.js" in page, "the bridge script tag is missing"

            status, body = request(base + "/__hvk/call/get_config", port, body=[], token="t")
            assert status == 200, (status, body)
            config = json.loads(body)
            assert isinstance(config, dict) and "window" in config, config

            status, _ = request(base + "/__hvk/call/get_config", port, body=[], token="wrong")
            assert status == 403, status
            status, _ = request(base + "/__hvk/call/get_config", port, body=[], token="t",
                                host="attacker.example:80")
            assert status == 403, status

            status, _ = request(base + "/__hvk/call/no_such_operation", port, body=[], token="t")
            assert status == 404, status

            # What the program keeps went to the folder it was given, under its own name.
            assert os.path.isdir(os.path.join(app_dir, "logs")), os.listdir(app_dir)
            assert sorted(os.listdir(root)) == ["玩家 数据", "页面"], os.listdir(root)
            print("devserver under Wine: page served, get_config answered, foreign requests refused")
        finally:
            server.kill()
            server.wait(timeout=30)


if __name__ == "__main__":
    main()
