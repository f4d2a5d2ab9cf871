#!/usr/bin/env python3
"""halvik.exe's WebView2 window under Wine, against the stand-in runtime: what a player sees and
does with the window, one case per run.

Usage: window_under_wine.py CASE WINE_RUN HALVIK_EXE FRONTEND_DIR STANDIN_DLL PROBE_EXE OUT_DIR
CASE: page_and_frame | drag | recovery | slow_runtime. OUT_DIR receives the screenshot.
Needs a display (scripts/test-windows runs the tests under xvfb-run).
"""
import os
import sys
import time

from webview2_standin import (RUNTIME_VERSION, halvik_with_standin, processes_under, wait_until,
                              windows_path)

# Windows' hit-test codes.
HTCLIENT, HTLEFT, HTRIGHT, HTTOP, HTTOPLEFT, HTTOPRIGHT, HTBOTTOM, HTBOTTOMLEFT, HTBOTTOMRIGHT = (
    1, 10, 11, 12, 13, 14, 15, 16, 17)
CLOSE_ATTEMPT = "window.__rw.onCloseAttempt"
# How long the program may take to end once its window is gone.
EXIT_LIMIT = 5


def scaled(pixels, dpi):
    return pixels * dpi // 96


def resize_border(dpi):
    scaled_border, rest = divmod(8 * dpi, 96)
    if 2 * rest > 96 or (2 * rest == 96 and scaled_border % 2 == 1):
        scaled_border += 1
    return max(scaled_border, 6)


def shown(state):
    window = state.get("window")
    return window and window["visible"] and any(v["shown"] for v in state.get("visits", []))


def size_of(rect):
    return rect[2] - rect[0], rect[3] - rect[1]


def handler_returns(state):
    return state.get("handlers", []).count("leave WebMessageReceived")


def ends_within(run, limit):
    started = time.monotonic()
    wait_until("halvik.exe to end", lambda: run.program.poll() is not None, limit + 1, 0.1)
    took = time.monotonic() - started
    assert run.program.returncode == 0, (run.program.returncode, run.output())
    assert took <= limit, f"halvik.exe took {took:.1f} s to end"
    return took


def close_from_the_page(run):
    unexpected = run.state()["unexpected"]
    assert unexpected == [], unexpected
    status, _ = run.call("close_window")
    assert status == 200, status
    took = ends_within(run, EXIT_LIMIT)
    print(f"closed by the page; halvik.exe ended {took:.1f} s later")


def check_clean_log(run):
    log = run.log()
    assert "[ERROR]" not in log and "[CRITICAL]" not in log, log
    assert "浏览器后端" not in log, log
    return log


def page_and_frame(run, out_dir):
    state = run.wait_for("the window shown with the page", shown)
    window = state["window"]
    dpi = window["dpi"]
    assert size_of(window["rect"]) == (scaled(1000, dpi), scaled(640, dpi)), window
    assert window["title"] == "Halvik" and window["has_icon"], window
    # The user's own runtime wins over the machine's, as with Microsoft's loader.
    assert "\\" + RUNTIME_VERSION + "\\" in state["module"], state["module"]
    visit = state["visits"][-1]
    assert visit == {"status": 200, "bridge": True, "operations_status": 200, "shown": True,
                     "token": True}, visit
    assert state["token"], "the ticket was not traded for the token"
    assert state["setting IsWebMessageEnabled"] and not state["setting AreDevToolsEnabled"]
    assert not state["setting AreDefaultContextMenusEnabled"]

    # The page's calls are answered.
    status, config = run.call("get_config")
    assert status == 200 and config["window"] == {"width": 1000, "height": 640}, (status, config)

    # The page leaves the bands along the edges free; each edge and corner resizes.
    border = resize_border(dpi)
    width, height = size_of(window["rect"])
    state = run.wait_for("the resize bands",
                         lambda s: s.get("bounds") == [border, border, width - border,
                                                       height - border])
    left, top, right, bottom = state["window"]["rect"]
    middle_x, middle_y = (left + right) // 2, (top + bottom) // 2
    cases = [
        ("left edge", left + 1, middle_y, HTLEFT),
        ("right edge", right - 2, middle_y, HTRIGHT),
        ("top edge", middle_x, top + 1, HTTOP),
        ("bottom edge", middle_x, bottom - 2, HTBOTTOM),
        ("top left corner", left + 1, top + 1, HTTOPLEFT),
        ("top right corner", right - 2, top + 1, HTTOPRIGHT),
        ("bottom left corner", left + 1, bottom - 2, HTBOTTOMLEFT),
        ("bottom right corner", right - 2, bottom - 2, HTBOTTOMRIGHT),
        ("inside the band's width", left + border, middle_y, HTCLIENT),
        ("the page", middle_x, middle_y, HTCLIENT),
    ]
    for name, x, y, expected in cases:
        hit = run.ask(f"hittest {x} {y}")["hit"]
        assert hit == expected, (name, x, y, hit, expected)

    os.makedirs(out_dir, exist_ok=True)
    shot = os.path.join(out_dir, "halvik-window-under-wine.bmp")
    saved = run.ask("screenshot " + windows_path(run.wine_run, shot))
    assert os.path.getsize(shot) > 0, saved
    print(f"screenshot of halvik.exe under Wine with the stand-in runtime: {shot}")

    # Maximized: the page fills the monitor's work area; the frame Windows keeps off the screen
    # is taken off per axis, at the window's DPI.
    restored_rect = state["window"]["rect"]
    run.ask("syscommand maximize")
    state = run.wait_for("the window maximized",
                         lambda s: s["window"]["zoomed"] and s["bounds"][0] == 0)
    window = state["window"]
    assert window["client"] == window["work_area"], window
    inset_x, inset_y = window["frame_inset"]
    assert window["rect"] == [window["client"][0] - inset_x, window["client"][1] - inset_y,
                              window["client"][2] + inset_x, window["client"][3] + inset_y], window
    client_width, client_height = size_of(window["client"])
    assert state["bounds"] == [0, 0, client_width, client_height], state["bounds"]
    assert run.ask(f"hittest {window['client'][0] + 1} {window['client'][1] + 1}")["hit"] == HTCLIENT

    run.ask("syscommand restore")
    state = run.wait_for("the window restored",
                         lambda s: not s["window"]["zoomed"] and s["bounds"][0] == border)
    assert state["window"]["rect"] == restored_rect, (state["window"]["rect"], restored_rect)

    # Closing asks the page (the player may have a game running); the window stays.
    run.ask("close")
    state = run.wait_for("the page asked about closing",
                         lambda s: any(CLOSE_ATTEMPT in line for line in s["scripts"]))
    assert state["window"]["visible"]
    assert run.program.poll() is None

    close_from_the_page(run)
    check_clean_log(run)


def drag(run, _out_dir):
    state = run.wait_for("the window shown with the page", shown)
    border = resize_border(state["window"]["dpi"])
    state = run.wait_for("the resize bands", lambda s: s.get("bounds", [0])[0] == border)
    rect = state["window"]["rect"]

    # A press that has ended by the time the message is handled moves nothing and waits for
    # nothing.
    run.ask("message move")
    state = run.wait_for("the handler to return", lambda s: handler_returns(s) == 1)
    assert state["window"]["rect"] == rect

    # A drag on the page's title bar: the handler returns while the button is still down, and
    # the window follows the pointer.
    x, y = rect[0] + 200, rect[1] + 20
    run.ask(f"press {x} {y}")
    run.ask("message move")
    run.wait_for("the handler to return while the button is down",
                 lambda s: handler_returns(s) == 2, limit=20)
    run.ask(f"move-to {x + 120} {y + 80}")
    moved = [rect[0] + 120, rect[1] + 80, rect[2] + 120, rect[3] + 80]
    run.wait_for("the window to follow the pointer", lambda s: s["window"]["rect"] == moved)
    run.ask("release")
    state = run.state()
    assert state["reentrant"] == [], state["reentrant"]
    assert state.get("position_notices", 0) > 0, "the web view was not told the window moved"

    # Dragging a maximized window restores it under the pointer, at the same spot of its width.
    width, height = size_of(moved)
    run.ask("syscommand maximize")
    state = run.wait_for("the window maximized",
                         lambda s: s["window"]["zoomed"] and
                         s["window"]["client"] == s["window"]["work_area"])
    client = state["window"]["client"]
    x, y = client[0] + (client[2] - client[0]) * 3 // 4, client[1] + 15
    run.ask(f"press {x} {y}")
    run.ask("message move")
    run.wait_for("the window restored", lambda s: not s["window"]["zoomed"], limit=20)
    run.ask(f"move-to {x + 30} {y + 40}")
    state = run.wait_for("the window to follow the pointer",
                         lambda s: s["window"]["rect"][1] == y + 40 - 15)
    run.ask("release")
    rect = state["window"]["rect"]
    assert size_of(rect) == (width, height), rect
    spot = (x + 30 - rect[0]) / width
    assert abs(spot - 0.75) <= 2 / width, (spot, rect)
    assert state["reentrant"] == [], state["reentrant"]

    # A left-handed player: the primary button is the physical right one.
    run.ask("swap-buttons 1")
    try:
        rect = run.state()["window"]["rect"]
        x, y = rect[0] + 300, rect[1] + 20
        run.ask(f"press {x} {y} right")
        run.ask("message move")
        run.ask(f"move-to {x - 50} {y + 30}")
        moved = [rect[0] - 50, rect[1] + 30, rect[2] - 50, rect[3] + 30]
        run.wait_for("the window to follow the primary button",
                     lambda s: s["window"]["rect"] == moved, limit=20)
        run.ask("release right")
        # Windows makes the swapped buttons' messages from the physical ones, so the right
        # button's release ends its move loop; Wine's messages stay unswapped, and its loop ends
        # on a left release.
        run.ask("release")
        run.wait_for("the move loop to end", lambda s: s["window"]["rect"] == moved)
    finally:
        run.ask("swap-buttons 0")

    close_from_the_page(run)
    check_clean_log(run)


def recovery(run, _out_dir):
    # The first environment fails: tried once more, as Microsoft's loader does.
    state = run.wait_for("two environments asked", lambda s: len(s.get("environments", [])) == 2)
    # The first navigation fails: a plain page of the program's own offers a retry.
    state = run.wait_for("the failure page", lambda s: s.get("pages"))
    page = state["pages"][0]
    assert "重试" in page and "postMessage('retry')" in page and "postMessage('quit')" in page, page
    run.ask("message retry")
    state = run.wait_for("the page after the retry", shown)
    assert len(state["navigations"]) == 2 and state["navigations"][0] == state["navigations"][1]

    # The renderer ends: the page comes back.
    visits = len(state["visits"])
    run.ask("process-failed 1")
    state = run.wait_for("the page after the renderer ended",
                         lambda s: len(s["visits"]) > visits and s["visits"][-1]["shown"])
    assert state["visits"][-1]["token"], "the reloaded page lost its token"
    status, _ = run.call("get_config")
    assert status == 200, status

    # The runtime's browser process ends: the web view is made anew and opens the page again.
    environments, visits = len(state["environments"]), len(state["visits"])
    run.ask("process-failed 0")
    state = run.wait_for("a new web view after the browser process ended",
                         lambda s: len(s["environments"]) > environments and
                         len(s["visits"]) > visits and s["visits"][-1]["shown"])
    assert "Controller.Close" in state["calls"], state["calls"]
    # Its storage went with the browser process: the page gets its token through a new ticket.
    assert state["visits"][-1]["token"], "the new web view's page has no token"

    close_from_the_page(run)
    log = check_clean_log(run)
    for expected in ("WebView2 环境创建失败，重试一次", "页面打开失败", "WebView2 渲染进程已结束",
                     "WebView2 浏览器进程已结束，重新创建网页视图"):
        assert expected in log, (expected, log)


def slow_runtime(run, _out_dir):
    # The environment never comes: after the start limit the browser takes over, and the
    # runtime's browser process is ended with it.
    wait_until("the page handed to the browser", lambda: os.path.exists(run.opened), 90)
    state = run.state()
    assert "browser_pid" in state, state
    leftovers = [p for p in processes_under(run.root) if "msedgewebview2" in p[1]]
    assert leftovers == [], leftovers
    log = run.log()
    assert "Edge WebView2 启动失败，尝试浏览器后端：WebView2 环境未能在" in log, log
    print(f"the slow runtime gave way to the browser after "
          f"{time.monotonic() - run.started:.0f} s, its browser process ended")


CASES = {
    "page_and_frame": ({}, page_and_frame),
    "drag": ({}, drag),
    "recovery": ({"environment": "fail-once", "navigation": "fail-once"}, recovery),
    "slow_runtime": ({"environment": "never", "browser_process": True}, slow_runtime),
}


def main():
    case, wine_run, halvik, frontend, standin_dll, probe, out_dir = sys.argv[1:8]
    options, check = CASES[case]
    config = {"window": {"width": 1000, "height": 640}}
    with halvik_with_standin(os.path.abspath(wine_run), halvik, frontend, standin_dll, probe,
                             options=options, config=config,
                             warm=case == "slow_runtime") as run:
        wait_until("the stand-in's control port", run.port, 60)
        check(run, out_dir)
    print(f"{case}: passed")


if __name__ == "__main__":
    main()
