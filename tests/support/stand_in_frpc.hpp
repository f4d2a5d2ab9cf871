#pragma once

#include <filesystem>
#include <string_view>

#include "tests/support/temp_dir.hpp"

namespace hvk::test {

// A stand-in for the tunnel client. It takes "-c FILE", reads that TOML file and acts by the
// proxy name written in it:
//   "exit:N"   prints "bye" and exits with code N;
//   "lines:N"  prints "line 1" .. "line N", then runs until signalled;
//   "stubborn" ignores the terminate signal, prints "ready" and runs until killed;
//   otherwise  prints its working directory, warning-like lines, an empty line, invalid UTF-8,
//              a line on standard error, then "ready", and runs until signalled.
inline constexpr std::string_view STAND_IN_FRPC = R"(#!/usr/bin/env python3
import os, signal, sys, time, tomllib

def say(text=b""):
    if isinstance(text, str):
        text = text.encode()
    sys.stdout.buffer.write(text + b"\n")
    sys.stdout.buffer.flush()

if len(sys.argv) != 3 or sys.argv[1] != "-c":
    print("usage: frpc -c FILE", file=sys.stderr)
    sys.exit(64)
with open(sys.argv[2], "rb") as f:
    conf = tomllib.load(f)
mode = conf["proxies"][0]["name"]
if mode.startswith("exit:"):
    say("bye")
    sys.exit(int(mode[5:]))
if mode.startswith("lines:"):
    for i in range(1, int(mode[6:]) + 1):
        say(f"line {i}")
else:
    if mode == "stubborn":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    else:
        say("cwd=" + os.getcwd())
        say("[W] [WARN] 重新连接")
        say("login to server FAILED: refused")
        say("[warn] only in lower case")
        say("[E] [ERR] broken")
        say("disconnected")
        say()
        say(b"bad \xff bytes \t\r")
        print("from stderr", file=sys.stderr, flush=True)
    say("ready")
while True:
    time.sleep(60)
)";

// Writes the stand-in to `path` (folders created), executable.
inline std::filesystem::path write_stand_in_frpc(const std::filesystem::path& path) {
  write_file(path, STAND_IN_FRPC);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

}  // namespace hvk::test
