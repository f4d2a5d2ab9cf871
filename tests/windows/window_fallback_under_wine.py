#!/usr/bin/env python3
"""halvik.exe under Wine (no WebView2 runtime there): it starts, logs that WebView2 is unavailable,
falls back to the browser back end, serves the page at the address its forwarding file hands the
browser, and ends cleanly once no page has been connected for a while.

Usage: window_fallback_under_wine.py WINE_RUN HALVIK_EXE FRONTEND_DIR
Needs a display (scripts/test-windows runs the tests under xvfb-run).
"""
import glob
import html
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request


def main():
    wine_run, halvik, frontend = (os.path.abspath(arg) for arg in sys.argv[1:4])
    with tempfile.TemporaryDirectory(prefix="halvik-wine-window-") as root:
        # The packaged layout: the program and the page side by side.
        app = os.path.join(root, "halvik")
        os.makedirs(os.path.join(app, "frontend"))
        shutil.copy(halvik, os.path.join(app, "halvik.exe"))
        shutil.copytree(frontend, os.path.join(app, "frontend", "dist"))
        # The browser gets a private forwarding file. Windows opens .html files with the browser;
        # a Wine prefix made without its HTML engine has no such association, so it gets one.
        subprocess.run([wine_run, "reg", "add", r"HKLM\Software\Classes\.html", "/ve", "/d",
                        "htmlfile", "/f"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # Wine hands what it opens to xdg-open: a recorder stands in for it, so no browser opens.
        opened = os.path.join(root, "opened-url")
        fake_bin = os.path.join(root, "bin")
        os.makedirs(fake_bin)
        recorder = os.path.join(fake_bin, "xdg-open")
        with open(recorder, "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s" "$1" > "{opened}"\n')
        os.chmod(recorder, stat.S_IRWXU)
        env = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"])

        started = time.monotonic()
        program = subprocess.Popen([wine_run, os.path.join(app, "halvik.exe")], cwd=root, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        deadline = started + 60
        while not os.path.exists(opened) and time.monotonic() < deadline:
            if program.poll() is not None:
                raise AssertionError("halvik.exe ended before opening the page:\n" +
                                     program.stdout.read())
            time.sleep(0.2)
        assert os.path.exists(opened), "no page address reached the browser"
        with open(opened) as handed:
            forwarding = handed.read().strip()
        if forwarding.startswith("file://"):
            forwarding = urllib.parse.unquote(forwarding[len("file://"):])
        assert forwarding.endswith("halvik.html"), forwarding
        with open(forwarding, encoding="utf-8") as forwarding_file:
            refresh = re.search(r'http-equiv="refresh" content="0;url=([^"]+)"',
                                forwarding_file.read())
        assert refresh, "the forwarding file names no address"
        url = html.unescape(refresh.group(1))
        assert url.startswith("http://127.0.0.1:"), url
        with urllib.request.urlopen(url, timeout=30) as page:
            assert page.status == 200 and b"/__hvk/bridge.js" in page.read()

        # Nobody opens the event stream, so the browser back end gives up after its idle limit.
        output, _ = program.communicate(timeout=180)
        print(output)
        assert program.returncode == 0, program.returncode

        logs = glob.glob(os.path.join(app, "logs", "hvk-*.log"))
        assert len(logs) == 1, logs
        with open(logs[0], encoding="utf-8") as log_file:
            log = log_file.read()
        print(log)
        for expected in ("日志系统已初始化", "Halvik 启动，frozen=True",
                         "[WARNING] hvk: Edge WebView2 启动失败，尝试浏览器后端：未找到 WebView2 Runtime",
                         "已在默认浏览器中打开页面", "浏览器页面已断开，结束运行"):
            assert expected in log, expected
        assert "[ERROR]" not in log and "[CRITICAL]" not in log
        # Everything the program wrote is beside it.
        assert set(os.listdir(app)) <= {"config.json", "data", "frontend", "halvik.exe", "logs"}, \
            os.listdir(app)
        print(f"halvik.exe under Wine fell back to the browser and ended in "
              f"{time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
