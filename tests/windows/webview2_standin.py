"""halvik.exe under Wine with the stand-in WebView2 runtime (webview2_standin/): the packaged
layout in a temporary folder, the runtime registered for the prefix's user the way the real one
registers itself, and a client for the stand-in's control port.

The registration is the prefix's: the tests that use it hold ctest's "wine_registry" lock and
take it out again when they end.
"""
import contextlib
import json
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import time

RUNTIME_KEY = (r"Software\Microsoft\EdgeUpdate\ClientState"
               r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
RUNTIME_VERSION = "120.0.2210.91"
# An older runtime installed for all users, recorded in the 32-bit registry view.
MACHINE_RUNTIME_VERSION = "110.0.1587.41"


def windows_path(wine_run, path):
    out = subprocess.run([wine_run, "winepath", "-w", path], capture_output=True, text=True,
                         check=True)
    return out.stdout.strip()


def wine_quiet(wine_run, *args):
    subprocess.run([wine_run, *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def wait_until(what, check, limit=60, interval=0.2):
    """Polls check() until it returns something true; fails naming `what` after `limit` s."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting: " + what)
        time.sleep(interval)


class Standin:
    """One halvik.exe run against the stand-in runtime."""

    def __init__(self, root, wine_run, program):
        self.root = root
        self.wine_run = wine_run
        self.program = program
        self.control = os.path.join(root, "control")
        self.app = os.path.join(root, "halvik")
        self.opened = os.path.join(root, "opened-url")

    def port(self):
        path = os.path.join(self.control, "port")
        return int(open(path).read()) if os.path.exists(path) else None

    def ask(self, line):
        """One command to the stand-in; its JSON answer."""
        with socket.create_connection(("127.0.0.1", self.port()), timeout=30) as peer:
            peer.sendall(line.encode() + b"\n")
            data = b""
            while not data.endswith(b"\n"):
                chunk = peer.recv(65536)
                if not chunk:
                    break
                data += chunk
        answer = json.loads(data)
        assert "error" not in answer, (line, answer)
        return answer

    def state(self):
        return self.ask("state")

    def wait_for(self, what, check, limit=60):
        """Polls the stand-in's state until check(state) is true; the last state."""
        found = {}

        def probe():
            if self.program.poll() is not None:
                raise AssertionError(f"halvik.exe ended while waiting: {what}\n" + self.output())
            found["state"] = self.state()
            return check(found["state"])

        try:
            wait_until(what, probe, limit)
        except AssertionError:
            last = dict(found.get("state", {}))
            raise AssertionError(f"gave up waiting: {what}; the stand-in's last state: "
                                 f"window {last.get('window')}, cursor {last.get('cursor')}, "
                                 f"handlers {last.get('handlers')}, calls {last.get('calls')}")
        return found["state"]

    def output(self):
        return self.program.stdout.read() if self.program.stdout else ""

    def call(self, operation, *args):
        """A page call with the token the stand-in claimed: (status, answer)."""
        import urllib.error
        import urllib.request
        state = self.state()
        base = state["navigations"][0].split("#")[0].rstrip("/")
        request = urllib.request.Request(
            f"{base}/__hvk/call/{operation}", data=json.dumps(list(args)).encode(),
            headers={"X-Hvk-Token": state["token"], "Content-Type": "application/json"},
            method="POST")
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def log(self):
        logs = [os.path.join(self.app, "logs", name)
                for name in os.listdir(os.path.join(self.app, "logs"))]
        assert len(logs) == 1, logs
        with open(logs[0], encoding="utf-8") as log_file:
            return log_file.read()


def install_runtime(root, version, standin_dll):
    """A runtime's version folder holding the stand-in's DLL; the folder."""
    version_folder = os.path.join(root, "runtime", version)
    dll_folder = os.path.join(version_folder, "EBWebView", "x64")
    os.makedirs(dll_folder)
    shutil.copy(standin_dll, os.path.join(dll_folder, "EmbeddedBrowserWebView.dll"))
    return version_folder


@contextlib.contextmanager
def registered(wine_run, hive, folder, *view):
    wine_quiet(wine_run, "reg", "add", hive + "\\" + RUNTIME_KEY, "/v", "EBWebView", "/d",
               windows_path(wine_run, folder), "/f", *view)
    try:
        yield
    finally:
        wine_quiet(wine_run, "reg", "delete", hive + "\\" + RUNTIME_KEY, "/f", *view)


@contextlib.contextmanager
def halvik_with_standin(wine_run, halvik, frontend, standin_dll, probe, options=None, config=None,
                        warm=False):
    """Starts halvik.exe against the stand-in, installed for the user and, older, for the machine;
    yields a Standin. `warm`: the web view's data folder exists, as after a first start. Ends the
    program if it is still running when the block ends, and takes the registrations out again."""
    with tempfile.TemporaryDirectory(prefix="halvik-wine-webview2-") as root:
        run = Standin(root, wine_run, None)
        os.makedirs(run.control)
        os.makedirs(os.path.join(run.app, "frontend"))
        shutil.copy(halvik, os.path.join(run.app, "halvik.exe"))
        shutil.copytree(frontend, os.path.join(run.app, "frontend", "dist"))
        if warm:
            os.makedirs(os.path.join(run.app, "data", "webview2"))
        if config is not None:
            with open(os.path.join(run.app, "config.json"), "w", encoding="utf-8") as out:
                json.dump(config, out, ensure_ascii=False)
        version_folder = install_runtime(root, RUNTIME_VERSION, standin_dll)
        machine_folder = install_runtime(root, MACHINE_RUNTIME_VERSION, standin_dll)
        browser = os.path.join(version_folder, "msedgewebview2.exe")
        shutil.copy(probe, browser)
        given = dict(options or {})
        if given.pop("browser_process", False):
            given["browser_process"] = windows_path(wine_run, browser)
        with open(os.path.join(run.control, "options.json"), "w") as out:
            json.dump(given, out)

        # A browser fallback opens the page through xdg-open: a recorder stands in for it.
        wine_quiet(wine_run, "reg", "add", r"HKLM\Software\Classes\.html", "/ve", "/d",
                   "htmlfile", "/f")
        fake_bin = os.path.join(root, "bin")
        os.makedirs(fake_bin)
        recorder = os.path.join(fake_bin, "xdg-open")
        with open(recorder, "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s" "$1" > "{run.opened}"\n')
        os.chmod(recorder, stat.S_IRWXU)

        env = dict(os.environ, PATH=fake_bin + os.pathsep + os.environ["PATH"],
                   HALVIK_WEBVIEW2_STANDIN=windows_path(wine_run, run.control))
        with registered(wine_run, "HKCU", version_folder), \
                registered(wine_run, "HKLM", machine_folder, "/reg:32"):
            run.started = time.monotonic()
            run.program = subprocess.Popen([wine_run, os.path.join(run.app, "halvik.exe")],
                                           cwd=root, env=env, stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT, text=True)
            try:
                yield run
            finally:
                if run.program.poll() is None:
                    run.program.kill()
                    run.program.wait(timeout=60)


def processes_under(folder):
    """Linux processes (Wine's included) whose command line names something inside `folder`
    (its name alone, so a Windows path to it counts too)."""
    folder = os.path.basename(folder.rstrip("/"))
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                text = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if folder in text:
            found.append((int(pid), text))
    return found
