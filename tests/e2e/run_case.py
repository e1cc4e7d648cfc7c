#!/usr/bin/env python3
"""Runs one end-to-end case against the loopback build of the application.

Usage: run_case.py --app PATH --drag-source PATH --pki DIR --port N --plain-port N --other-port N
                   --artifacts DIR CASE

The web terminal origin is https://localhost:PORT/ (certificate from the test CA in PKI, which
the loopback build trusts for that host only); a second, plain-HTTP origin listens on
http://127.0.0.1:PLAIN_PORT/, and a third, https://localhost:OTHER_PORT/, serves the same pages
with the same certificate on another port (another origin whose certificate the web view trusts,
so a page of the web terminal origin can embed it without mixed content). A failing case leaves a screenshot, the application's output and
the server log under ARTIFACTS/CASE."""

import argparse
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import traceback
from pathlib import Path

import harness
from harness import (App, CaseFailure, Desktop, Findings, active_window, check, focus, main_window, stacking_order,
                     window_geometry, window_state)

CASES = {}


def case(start_page, before_launch=None, launch=True):
    """Registers a case that starts on `start_page`; `before_launch(desktop)` prepares the
    desktop before the application starts. With `launch` false the case starts it itself."""
    def register(function):
        CASES[function.__name__] = (start_page, before_launch, launch, function)
        return function
    return register


# ---- Start-up ----

@case("blank.html", launch=False)
def start_without_a_display_fails_with_101(ctx):
    env = {name: value for name, value in ctx.desktop.env.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    app = App(ctx.app_path, ctx.desktop, env=env)
    ctx.apps.append(app)
    status = app.wait(30)
    check(status == 101, f"exit status {status} without a display")
    check(app.stderr() == "error while running application: cannot open the display (is DISPLAY set?)\n",
          f"standard error {app.stderr()!r}")
    ctx.findings.expect_none("loaded", 0)


# ---- Window, title, lifecycle ----

@case("window.html")
def window_placement_and_title(ctx):
    loaded = ctx.findings.wait("loaded")
    # The content area is the web view: 1440 x 900 logical pixels at scale 1.
    check((loaded["innerWidth"], loaded["innerHeight"]) == (1440, 900), f"inner size {loaded}")
    window = main_window(ctx.desktop)
    geometry = window_geometry(ctx.desktop, window)
    # Centred on the 1920 x 1080 screen: (1920 - 1440) / 2 and (1080 - 900) / 2.
    check((geometry["X"], geometry["Y"]) == (240, 90), f"window at {geometry}")
    ctx.findings.wait("title-changed")
    time.sleep(0.5)
    name = ctx.desktop.xdotool("getwindowname", window).strip()
    check(name == "Zenak Terminal", f"window title {name!r} after the page changed its title")
    # The minimum size holds against a smaller request.
    ctx.desktop.xdotool("windowsize", window, "800", "600")
    resized = ctx.findings.wait("resized", where=lambda r: r["innerWidth"] != 1440 or r["innerHeight"] != 900,
                                timeout=10)
    check((resized["innerWidth"], resized["innerHeight"]) == (1180, 760), f"resized to {resized}")


@case("blank.html")
def close_shortcut_exits_zero(ctx):
    ctx.findings.wait("loaded")
    focus(ctx.desktop, main_window(ctx.desktop))
    ctx.desktop.xdotool("key", "ctrl+w")
    status = ctx.app.wait(15)
    check(status == 0, f"exit status {status} after Control+W")


@case("blank.html")
def quit_shortcut_exits_zero(ctx):
    ctx.findings.wait("loaded")
    focus(ctx.desktop, main_window(ctx.desktop))
    ctx.desktop.xdotool("key", "ctrl+q")
    status = ctx.app.wait(15)
    check(status == 0, f"exit status {status} after Control+Q")


@case("blank.html", launch=False)
def termination_signals_exit_zero(ctx):
    # Each ends the process through the exit sequence, and the next launch starts afresh
    # (the ended one no longer holds the application's name on the session bus).
    for number, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT"), (signal.SIGHUP, "SIGHUP")):
        app = App(ctx.app_path, ctx.desktop, name=f"app-{name}")
        ctx.apps.append(app)
        ctx.findings.wait("loaded")
        main_window(ctx.desktop)
        os.kill(app.pid, number)
        status = app.wait(15)
        check(status == 0, f"exit status {status} after {name}")


@case("persist.html", launch=False)
def website_data_survives_a_relaunch(ctx):
    # A persistent cookie and local storage, as a signed-in web terminal keeps them.
    first = App(ctx.app_path, ctx.desktop, name="app-first")
    ctx.apps.append(first)
    found = ctx.findings.wait("persist")
    check(found["cookie"] == "" and found["stored"] is None, f"a fresh profile holds {found}")
    set_ = ctx.findings.wait("persist-set")
    check("session=signed-in" in set_["cookie"], f"the cookie was not set: {set_}")
    os.kill(first.pid, signal.SIGTERM)
    check(first.wait(15) == 0, "the first launch did not end cleanly")
    second = App(ctx.app_path, ctx.desktop, name="app-second")
    ctx.apps.append(second)
    found = ctx.findings.wait("persist")
    check(found["stored"] == "still here", f"local storage after a relaunch: {found}")
    check("session=signed-in" in found["cookie"], f"cookies after a relaunch: {found}")
    profile = Path(ctx.desktop.env["XDG_DATA_HOME"]) / harness.IDENTIFIER
    check(profile.stat().st_mode & 0o777 == 0o700, f"the folder holding the cookies is {oct(profile.stat().st_mode)}")


@case("persist.html", launch=False)
def website_data_is_the_users_alone(ctx):
    # An earlier version left both folders readable by every user; this launch starts with the
    # usual umask, under which the engine makes its files readable by every user too.
    profile = Path(ctx.desktop.env["XDG_DATA_HOME"]) / harness.IDENTIFIER
    cache = Path(ctx.desktop.env["XDG_CACHE_HOME"]) / harness.IDENTIFIER
    for folder in (profile, cache):
        folder.mkdir()
        folder.chmod(0o755)
    umask = os.umask(0o022)
    try:
        app = App(ctx.app_path, ctx.desktop)
    finally:
        os.umask(umask)
    ctx.apps.append(app)
    set_ = ctx.findings.wait("persist-set")
    check("session=signed-in" in set_["cookie"], f"the cookie was not set: {set_}")
    os.kill(app.pid, signal.SIGTERM)
    check(app.wait(15) == 0, "the launch did not end cleanly")
    cookies = profile / "cookies.sqlite"
    check(cookies.stat().st_size > 0, "the engine kept its cookies somewhere else")
    modes = {str(path): oct(path.stat().st_mode & 0o777) for path in (profile, cache, cookies)}
    check(modes == {str(profile): "0o700", str(cache): "0o700", str(cookies): "0o600"}, f"modes {modes}")


NETWORK_PROCESS = "WebKitNetworkPr"  # the web engine's network process, as /proc names it (15 bytes)


def held_for(process_ids, seconds):
    """Stops the processes now and lets them go on after `seconds`, from another thread."""
    for pid in process_ids:
        os.kill(pid, signal.SIGSTOP)

    def go_on():
        time.sleep(seconds)
        for pid in process_ids:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
    thread = threading.Thread(target=go_on, daemon=True)
    thread.start()
    return thread


def storage_launch(ctx, name, on_found=None):
    """A launch of storage_race.html: the application, what its page found in local storage, and
    what it wrote there. `on_found(app)` runs between the two."""
    app = App(ctx.app_path, ctx.desktop, name=name)
    ctx.apps.append(app)
    found = ctx.findings.wait("storage", timeout=40)
    after_write = on_found(app) if on_found else None
    written = ctx.findings.wait("storage-set", timeout=40)
    if after_write:
        after_write()
    return app, found, written


def end_launch(app):
    os.kill(app.pid, signal.SIGTERM)
    check(app.wait(15) == 0, f"launch {app.pid} did not end cleanly")


def holders_of(folder):
    """Pids of the processes with a file open below `folder`."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and any(os.readlink(fd).startswith(f"{folder}/") for fd in (entry / "fd").iterdir()):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


@case("storage_race.html", launch=False)
def local_storage_survives_a_predecessor_still_ending(ctx):
    # The race of every restart and update: a launch opens the website data while the network
    # process of the launch before it still holds it, here stopped for a few seconds as that
    # launch ends, right after its page wrote. The launch must find all of it, then and after.
    first, _, first_wrote = storage_launch(ctx, "app-first")
    time.sleep(1.5)
    end_launch(first)
    # Its network process is stopped as soon as its page has written, before the engine could
    # have committed the write to the database.
    held = {}

    def hold_network_process_after_the_write(app):
        network = app.descendants(NETWORK_PROCESS)
        check(network, "the second launch has no network process")
        return lambda: held.setdefault("releaser", held_for(network, 4))

    second, found, second_wrote = storage_launch(ctx, "app-second", hold_network_process_after_the_write)
    check(found["keys"] == ["generation", first_wrote["key"]], f"after a quiet relaunch the page found {found}")
    releaser = held["releaser"]
    end_launch(second)
    third, found, third_wrote = storage_launch(ctx, "app-third")
    note("while the second launch's engine was held the third found", found)
    releaser.join()
    time.sleep(1.5)
    end_launch(third)
    _, after, _ = storage_launch(ctx, "app-fourth")
    note("and the fourth found", after)
    note("keys written by the first, second and third launch",
         [first_wrote["key"], second_wrote["key"], third_wrote["key"]])
    profile = Path(ctx.desktop.env["XDG_DATA_HOME"]) / harness.IDENTIFIER
    note("website data", sorted(str(path.relative_to(profile)) for path in profile.rglob("*")))
    everything = sorted(["generation", first_wrote["key"], second_wrote["key"]])
    check(found["generation"] == 2 and found["keys"] == everything, f"the third launch found {found}")
    everything = sorted(everything + [third_wrote["key"]])
    check(after["generation"] == 3 and after["keys"] == everything, f"the fourth launch found {after}")


@case("storage_race.html", launch=False)
def a_launch_kept_from_the_website_data_says_so_and_overwrites_nothing(ctx):
    # The engine of the launch before still holds the website data when the next launch has
    # waited its 10 s: that launch says so and runs with website data in memory, and the stored
    # data stays as it was for the launch after it.
    first, _, first_wrote = storage_launch(ctx, "app-first")
    time.sleep(1.5)
    network = first.descendants(NETWORK_PROCESS)
    check(network, "the first launch has no network process")
    releaser = held_for(network, 14)
    end_launch(first)
    second, found, _ = storage_launch(ctx, "app-second")
    check(found["keys"] == [] and found["cookie"] == "", f"the launch kept from the website data found {found}")
    check(re.search(r"^the website data in \S+ is still in use by process \d+ \(WebKitNetworkPr\) after 10 s; this "
                    r"launch keeps its website data in memory only and leaves the stored data as it is$",
                    second.stderr(), re.M), f"standard error: {second.stderr()!r}")
    releaser.join()
    time.sleep(1.5)
    end_launch(second)
    _, after, _ = storage_launch(ctx, "app-third")
    check(after["keys"] == ["generation", first_wrote["key"]] and "session=signed-in" in after["cookie"],
          f"after the launch that kept its data in memory the page found {after}")


@case("storage_race.html", launch=False)
def a_damaged_local_storage_database_is_kept_aside_and_said(ctx):
    # The engine deletes a local storage database it cannot read; the shell moves it aside
    # first, says so, and the page starts without it.
    first, _, _ = storage_launch(ctx, "app-first")
    time.sleep(1.5)
    end_launch(first)
    # The ended launch's engine writes what it holds as it ends; the damage comes after that.
    profile = Path(ctx.desktop.env["XDG_DATA_HOME"]) / harness.IDENTIFIER
    check(wait_until(lambda: not holders_of(profile), 10), f"processes {holders_of(profile)} still hold {profile}")
    folder = profile / "localstorage"
    database = folder / f"https_localhost_{ctx.args.port}.localstorage"
    damaged = b"not a database " * 512
    database.write_bytes(damaged)
    for companion in ("-wal", "-shm"):
        (folder / (database.name + companion)).unlink(missing_ok=True)
    second, found, _ = storage_launch(ctx, "app-second")
    check(found["keys"] == [] and "session=signed-in" in found["cookie"], f"after the damage the page found {found}")
    aside = folder / (database.name + ".damaged")
    check(aside.read_bytes() == damaged, "the damaged database was not kept as it was")
    check(f"the website data file {database} is damaged (file is not a database); it was moved to {aside} and the "
          "page starts without it\n" in second.stderr(), f"standard error: {second.stderr()!r}")


def running_shells(app_path):
    """Pids of every running process of the application's executable."""
    target = os.path.realpath(app_path)
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if os.readlink(entry / "exe") == target:
                found.append(int(entry.name))
        except OSError:
            continue
    return found


# Runs the shell, and every shell it starts, with each process's end held back by a second: an
# ending process that still owned the application's name on the session bus would then own it
# for that second, long enough for any successor to find it there.
SLOW_ENDS = ("strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=exit_group", "-e", "inject=exit_group:delay_enter=1s")


@case("restart_loop.html", launch=False)
def restart_lands_twenty_times(ctx):
    # Each restart's successor must become the running instance: were the ended shell still
    # registered on the session bus, the successor would hand over to it and quit, leaving
    # nothing running. The website data (a persistent cookie, local storage) goes along.
    ctx.app = App(ctx.app_path, ctx.desktop, prefix=SLOW_ENDS)
    ctx.apps.append(ctx.app)
    try:
        for restarts in range(21):
            up = ctx.findings.wait("up", where=lambda r: r["restarts"] == restarts, timeout=40)
            check(restarts == 0 or "session=signed-in" in up["cookie"],
                  f"after restart {restarts} the cookie is gone: {up}")
            wait_until(lambda: len(running_shells(ctx.app_path)) == 1, 10)
            shells = running_shells(ctx.app_path)
            check(len(shells) == 1, f"after restart {restarts} the running shells are {shells}")
        main_window(ctx.desktop)
        ctx.findings.expect_none("restart-refused", 0)
        for pid in running_shells(ctx.app_path):
            os.kill(pid, signal.SIGTERM)
        # strace ends with the last traced process, and with the first shell's status.
        check(ctx.app.wait(15) == 0, "the first shell did not end with status 0")
    finally:
        for pid in running_shells(ctx.app_path):
            os.kill(pid, signal.SIGKILL)


@case("keeps_ctrl_w.html")
def page_keeps_a_shortcut_it_handles(ctx):
    ctx.findings.wait("loaded")
    window = main_window(ctx.desktop)
    focus(ctx.desktop, window)
    ctx.desktop.xdotool("key", "ctrl+w")
    ctx.findings.wait("kept", where=lambda r: r["key"] == "w")
    time.sleep(1.5)
    check(ctx.app.running(), "the application closed although the page handled Control+W")
    ctx.desktop.xdotool("key", "ctrl+q")
    check(ctx.app.wait(15) == 0, "exit status after Control+Q")


@case("blank.html")
def second_launch_reaches_the_running_instance(ctx):
    ctx.findings.wait("loaded")
    second = App(ctx.app_path, ctx.desktop, name="second")
    ctx.apps.append(second)
    status = second.wait(20)
    check(status == 0, f"second launch ended with {status}")
    check(ctx.app.running(), "the first instance ended")
    # The running instance neither reloads nor opens anything.
    ctx.findings.expect_none("loaded", 2)
    windows = ctx.desktop.xdotool("search", "--onlyvisible", "--name", "^Zenak Terminal$").split()
    check(len(windows) == 1, f"visible windows: {windows}")


# ---- Menu bar ----

# Menu bar navigation by keyboard: F10 opens the first menu (the application menu), Right moves
# to the next one, Down walks the items (separators are skipped), space activates. An item
# activated with space leaves its menu open, so Escape closes it; while a menu is open its popup
# is a second visible window named like the main one.
MENUS = ["Zenak Terminal", "File", "Edit", "View", "Window", "Help"]
EDIT_ITEMS = ["Undo", "Redo", "Cut", "Copy", "Paste", "Select All"]


def menu_is_open(ctx):
    return len(ctx.desktop.xdotool("search", "--onlyvisible", "--name", "^Zenak Terminal$", check_status=False).split()) > 1


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def choose_from_menu(ctx, menu, item_index):
    ctx.desktop.xdotool("key", "F10")
    check(wait_until(lambda: menu_is_open(ctx), 5), "F10 opened no menu")
    for _ in range(MENUS.index(menu)):
        ctx.desktop.xdotool("key", "Right")
        time.sleep(0.2)
    for _ in range(item_index + 1):
        ctx.desktop.xdotool("key", "Down")
        time.sleep(0.1)
    ctx.desktop.xdotool("key", "space")
    time.sleep(0.3)
    if menu_is_open(ctx):
        ctx.desktop.xdotool("key", "Escape")
        check(wait_until(lambda: not menu_is_open(ctx), 5), "the menu stayed open")


def wait_for_window(ctx, name, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = ctx.desktop.xdotool("search", "--onlyvisible", "--name", name, check_status=False).split()
        if found:
            return found
        time.sleep(0.2)
    return []


@case("blank.html")
def about_from_the_menu_bar(ctx):
    ctx.findings.wait("loaded")
    focus(ctx.desktop, main_window(ctx.desktop))
    # About is the first item of the application menu; the menu has no Hide items on Linux.
    choose_from_menu(ctx, "Zenak Terminal", 0)
    about = wait_for_window(ctx, "^About Zenak Terminal$")
    check(about, "no About window")
    ctx.desktop.xdotool("key", "Escape")
    deadline = time.monotonic() + 10
    while ctx.desktop.xdotool("search", "--onlyvisible", "--name", "^About Zenak Terminal$", check_status=False).split():
        check(time.monotonic() < deadline, "the About window stayed open after Escape")
        time.sleep(0.2)
    check(ctx.app.running(), "the application ended")


# ---- Window states, under a window manager ----

WINDOW_ITEMS = {"Toggle Full Screen": ("View", 0), "Minimize": ("Window", 0), "Zoom": ("Window", 1)}
WINDOW_SHORTCUTS = {"Toggle Full Screen": "ctrl+f", "Minimize": "ctrl+m"}


def under_a_window_manager(desktop):
    desktop.start_window_manager()


def frame(ctx, window):
    geometry = window_geometry(ctx.desktop, window)
    return geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]


def expect_window(ctx, window, atoms, icccm, what, geometry=None):
    """Waits for the window manager to show the window in state (`atoms`, `icccm`), and at
    `geometry` (x, y, width, height) when one is given."""
    wanted = (set(atoms), icccm)
    reached = wait_until(lambda: window_state(ctx.desktop, window) == wanted and
                         (geometry is None or frame(ctx, window) == geometry), 10)
    check(reached, f"{what}: state {window_state(ctx.desktop, window)} at {frame(ctx, window)}, "
                   f"expected {wanted}{' at %s' % (geometry,) if geometry else ''}")


def window_states(ctx, act, items):
    """Each of `items` ("Toggle Full Screen", "Zoom", "Minimize"), performed with `act(item)`,
    changes the window as the X server sees it, and the toggles bring it back."""
    ctx.findings.wait("loaded")
    window = main_window(ctx.desktop)
    expect_window(ctx, window, set(), "Normal", "at start")
    normal = frame(ctx, window)
    screen = (0, 0, *harness.SCREEN)
    if "Toggle Full Screen" in items:
        act("Toggle Full Screen")
        expect_window(ctx, window, {"FULLSCREEN"}, "Normal", "after Toggle Full Screen", screen)
        act("Toggle Full Screen")
        expect_window(ctx, window, set(), "Normal", "after Toggle Full Screen again", normal)
    if "Zoom" in items:
        act("Zoom")
        expect_window(ctx, window, {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}, "Normal", "after Zoom")
        zoomed = frame(ctx, window)
        check(zoomed[2] == harness.SCREEN[0] and zoomed[3] > normal[3], f"zoomed from {normal} to {zoomed}")
        act("Zoom")
        expect_window(ctx, window, set(), "Normal", "after Zoom again", normal)
    if "Minimize" in items:
        act("Minimize")
        expect_window(ctx, window, {"HIDDEN"}, "Iconic", "after Minimize")
        check(active_window(ctx.desktop) != window, "the minimized window is still the active one")
        ctx.desktop.xdotool("windowactivate", window)
        expect_window(ctx, window, set(), "Normal", "restored after Minimize", normal)
    check(ctx.app.running(), "the application ended")


@case("blank.html", before_launch=under_a_window_manager)
def full_screen_zoom_and_minimize_from_the_menu(ctx):
    window_states(ctx, lambda item: choose_from_menu(ctx, *WINDOW_ITEMS[item]), WINDOW_ITEMS)


@case("blank.html", before_launch=under_a_window_manager)
def full_screen_and_minimize_from_their_shortcuts(ctx):
    # Zoom has no shortcut.
    window_states(ctx, lambda item: ctx.desktop.xdotool("key", WINDOW_SHORTCUTS[item]), WINDOW_SHORTCUTS)


EDIT_SHORTCUTS = {"Undo": "ctrl+z", "Redo": "shift+ctrl+z", "Cut": "ctrl+x", "Copy": "ctrl+c", "Paste": "ctrl+v",
                  "Select All": "ctrl+a"}


def edit_round_trip(ctx, edit):
    """Select All and Copy in the first field, Paste into the second, Undo, Redo, then Select All
    and Cut there: each step shows in the page's input events. `edit(item)` performs one Edit item."""
    text = "moved by the Edit actions"
    ctx.findings.wait("loaded")
    focus(ctx.desktop, main_window(ctx.desktop))
    edit("Select All")
    edit("Copy")
    ctx.desktop.xdotool("key", "Tab")
    ctx.findings.wait("target-focused")
    steps = [("Paste", "insertFromPaste", text), ("Undo", "historyUndo", ""), ("Redo", "historyRedo", text)]
    for item, input_type, value in steps:
        edit(item)
        seen = ctx.findings.wait("input", timeout=10)
        check((seen["field"], seen["inputType"], seen["value"]) == ("target", input_type, value), f"after {item}: {seen}")
    edit("Select All")
    edit("Cut")
    seen = ctx.findings.wait("input", timeout=10)
    check((seen["field"], seen["inputType"], seen["value"]) == ("target", "deleteByCut", ""), f"after Cut: {seen}")
    ctx.findings.expect_none("input", 1, where=lambda r: r["field"] == "source")


@case("editing.html")
def edit_menu_acts_in_text_fields(ctx):
    edit_round_trip(ctx, lambda item: choose_from_menu(ctx, "Edit", EDIT_ITEMS.index(item)))


@case("editing.html")
def edit_shortcuts_act_in_text_fields(ctx):
    def press(item):
        ctx.desktop.xdotool("key", EDIT_SHORTCUTS[item])
        time.sleep(0.3)
    edit_round_trip(ctx, press)


# ---- Web view behaviours ----

@case("dialogs.html")
def no_new_windows_and_no_dialogs(ctx):
    result = ctx.findings.wait("dialogs")
    check(result["alertMs"] < 1000, f"alert blocked for {result['alertMs']} ms")
    check(result["confirm"] is False, f"confirm gave {result['confirm']!r}")
    check(result["prompt"] is None, f"prompt gave {result['prompt']!r}")
    check(result["openIsNull"] is True and result["openBlankIsNull"] is True, f"window.open: {result}")
    ctx.findings.wait("link-clicked")
    time.sleep(1.5)
    windows = ctx.desktop.xdotool("search", "--onlyvisible", "--name", ".").split()
    titled = [w for w in windows if ctx.desktop.xdotool("getwindowname", w).strip()]
    check(len(titled) == 1, f"visible titled windows: {titled}")
    check(ctx.app.running(), "the application ended")


OTHER_CLIENT = "300x300+1500+700"  # over the lower right corner of the shell's window


def window_manager_and_another_application(desktop):
    """openbox, and xlogo holding the focus before the shell starts."""
    desktop.start_window_manager()
    other = desktop.start_other_client(OTHER_CLIENT)
    check(wait_until(lambda: active_window(desktop) == other, 10), "xlogo did not take the focus")


@case("first_click.html", before_launch=window_manager_and_another_application)
def first_click_only_activates_the_window(ctx):
    ctx.findings.wait("loaded")
    window = main_window(ctx.desktop)
    other = ctx.desktop.xdotool("search", "--onlyvisible", "--classname", "^xlogo$").split()[0]
    # Shown, the window comes to the front and becomes active, over the application that had
    # the focus.
    check(wait_until(lambda: active_window(ctx.desktop) == window, 10),
          f"active window {active_window(ctx.desktop)}, the shell's is {window}")
    check(stacking_order(ctx.desktop)[-1] == window, f"stacking {stacking_order(ctx.desktop)}, the shell's is {window}")

    ctx.desktop.xdotool("windowactivate", other)
    check(wait_until(lambda: active_window(ctx.desktop) == other, 10), "xlogo did not take the focus back")
    ctx.findings.wait("focus", where=lambda r: r["type"] == "blur")
    x, y, _, _ = frame(ctx, window)
    ctx.desktop.xdotool("mousemove", str(x + 300), str(y + 400))
    time.sleep(0.3)
    ctx.desktop.xdotool("click", "1")
    check(wait_until(lambda: active_window(ctx.desktop) == window, 10), "the click did not activate the window")
    ctx.findings.expect_none("mouse", 1.5)

    # The window is active now: the next click is the page's.
    ctx.desktop.xdotool("click", "1")
    for kind in ("mousedown", "mouseup", "click"):
        ctx.findings.wait("mouse", where=lambda r: r["type"] == kind)
    ctx.findings.expect_none("mouse", 0.5)


def press_back(ctx):
    window = main_window(ctx.desktop)
    focus(ctx.desktop, window)
    ctx.desktop.xdotool("click", "8")


def saved_files(ctx):
    home = Path(ctx.desktop.env["HOME"])
    return sorted(str(p.relative_to(home)) for pattern in ("saved*", "unshowable*") for p in home.rglob(pattern))


@case("unshowable.html")
def unshowable_responses_and_download_links_leave_the_page(ctx):
    # Neither a download link nor a response of a type the web view cannot show saves
    # anything or replaces the page with an error page.
    for step in ("download", "navigate"):
        ctx.findings.wait("loaded", where=lambda r: r["step"] == step)
        ctx.findings.wait("still-here", where=lambda r: r["step"] == step)
    ctx.findings.expect_none("loaded", 1)
    check(not saved_files(ctx), f"saved: {saved_files(ctx)}")
    window = main_window(ctx.desktop)
    name = ctx.desktop.xdotool("getwindowname", window).strip()
    check(name == "Zenak Terminal", f"window title {name!r}")


@case("history_a.html")
def back_button_goes_back(ctx):
    ctx.findings.wait("loaded", where=lambda r: r["page"] == "a")
    ctx.findings.wait("loaded", where=lambda r: r["page"] == "b")
    press_back(ctx)
    down = ctx.findings.wait("mouse", where=lambda r: r["type"] == "mousedown")
    up = ctx.findings.wait("mouse", where=lambda r: r["type"] == "mouseup")
    check(down["button"] == 3 and up["button"] == 3, f"buttons {down} {up}")
    check(down["buttons"] & 8 and not up["buttons"] & 8, f"pressed-buttons masks {down['buttons']} {up['buttons']}")
    check(down["isTrusted"] is False and down["target"] != "", f"event {down}")
    check(down["clientX"] > 0 and down["clientY"] > 0, f"position {down}")
    ctx.findings.wait("loaded", where=lambda r: r["page"] == "a")


@case("history_a.html")
def forward_button_goes_forward(ctx):
    ctx.findings.wait("loaded", where=lambda r: r["page"] == "a")
    ctx.findings.wait("loaded", where=lambda r: r["page"] == "b")
    press_back(ctx)
    ctx.findings.wait("loaded", where=lambda r: r["page"] == "a")
    press_forward(ctx)
    # The page on A sees the forward button as the synthetic pair of button 4 (mask 16).
    down = ctx.findings.wait("mouse", where=lambda r: r["type"] == "mousedown" and r["page"] == "History A")
    up = ctx.findings.wait("mouse", where=lambda r: r["type"] == "mouseup" and r["page"] == "History A")
    check(down["button"] == 4 and up["button"] == 4, f"buttons {down} {up}")
    check(down["buttons"] & 16 and not up["buttons"] & 16, f"pressed-buttons masks {down['buttons']} {up['buttons']}")
    check(down["isTrusted"] is False, f"event {down}")
    ctx.findings.wait("loaded", where=lambda r: r["page"] == "b")


@case("history_a_cancel.html")
def back_button_cancelled_by_the_page(ctx):
    ctx.findings.wait("loaded", where=lambda r: r["page"] == "a")
    ctx.findings.wait("loaded", where=lambda r: r["page"] == "b")
    ctx.findings.wait("cancelling")
    press_back(ctx)
    ctx.findings.wait("mouse", where=lambda r: r["type"] == "mouseup" and r["defaultPrevented"])
    ctx.findings.expect_none("loaded", 2.5)


@case("counter.html")
def content_process_crash_reloads(ctx):
    first = ctx.findings.wait("loaded")
    deadline = time.monotonic() + 10
    while not (pids := ctx.app.descendants("WebKitWebProces")) and time.monotonic() < deadline:
        time.sleep(0.2)
    check(pids, "no web content process below the application")
    for pid in pids:
        ctx.kill(pid)
    again = ctx.findings.wait("loaded", timeout=30)
    check(again["timeOrigin"] != first["timeOrigin"], f"loads {first} then {again}")
    check(again["href"] == first["href"], f"reloaded {again['href']} instead of {first['href']}")
    check(ctx.app.running(), "the application ended with its content process")


# ---- File picker ----
#
# The page's file input fills the page; a click in the middle of the window activates it. The
# shell's dialog is driven by keys: it opens on Recent, where a typed location is not acted
# on, so Alt+Home first goes to a real folder; Control+L then takes a typed path.

PICKED = {"alpha.txt": "one\n", "beta.txt": "two two\n", "gamma.png": "not text, by its name\n"}


def picked_folder(ctx):
    """A folder holding the files of PICKED (and no folder, which the location bar would offer
    to complete)."""
    folder = ctx.desktop.workdir / "picked" / "chosen"
    folder.mkdir(parents=True, exist_ok=True)
    for name, text in PICKED.items():
        (folder / name).write_text(text)
    return folder


def open_file_dialog(ctx, title):
    """Activates the page's input and returns the dialog titled `title`, focused."""
    focus(ctx.desktop, main_window(ctx.desktop))
    ctx.desktop.xdotool("click", "1")
    found = wait_for_window(ctx, "^%s$" % title)
    check(found, f"no dialog titled {title!r}")
    ctx.desktop.xdotool("windowfocus", found[0], check_status=False)
    time.sleep(0.5)
    return found[0]


def type_location(ctx, path):
    ctx.desktop.xdotool("key", "alt+Home")
    time.sleep(0.5)
    ctx.desktop.xdotool("key", "ctrl+l")
    ctx.desktop.xdotool("type", "--delay", "20", str(path))
    time.sleep(0.8)
    ctx.desktop.xdotool("key", "Return")
    time.sleep(0.8)


def dialog_closes(ctx, title):
    check(wait_until(lambda: not ctx.desktop.xdotool("search", "--onlyvisible", "--name", "^%s$" % title,
                                                     check_status=False).split(), 10), f"{title!r} stayed open")


def size_of(name):
    return len(PICKED[name].encode())


def select_all_in_folder(ctx, title):
    """Opens the dialog titled `title`, goes to the picked folder, selects all in its list and
    confirms; returns the page's report of the change."""
    folder = picked_folder(ctx)
    ctx.findings.wait("loaded")
    open_file_dialog(ctx, title)
    type_location(ctx, f"{folder}/")
    ctx.desktop.xdotool("key", "ctrl+a")
    time.sleep(0.3)
    ctx.desktop.xdotool("key", "Return")
    return ctx.findings.wait("change")


@case("file_chooser.html")
def file_chooser_multiple_input_gets_several_files_of_its_type(ctx):
    # The input accepts text only, so the image is not listed to be selected.
    changed = select_all_in_folder(ctx, "Open Files")
    expected = [{"name": name, "size": size_of(name), "path": ""} for name in ("alpha.txt", "beta.txt")]
    check(sorted(changed["files"], key=lambda f: f["name"]) == expected, f"the input holds {changed['files']}")
    dialog_closes(ctx, "Open Files")


@case("file_chooser.html")
def file_chooser_single_input_gets_one_file(ctx):
    # Select all selects nothing more where one file is wanted: the highlighted one is taken.
    changed = select_all_in_folder(ctx, "Open File")
    check(len(changed["files"]) == 1 and changed["files"][0]["name"] in PICKED, f"the input holds {changed['files']}")


@case("file_chooser.html")
def file_chooser_cancel_leaves_the_input_unchanged(ctx):
    folder = picked_folder(ctx)
    ctx.findings.wait("loaded")
    open_file_dialog(ctx, "Open File")
    type_location(ctx, folder / "beta.txt")
    first = ctx.findings.wait("change")
    check([f["name"] for f in first["files"]] == ["beta.txt"], f"the input holds {first['files']}")
    dialog_closes(ctx, "Open File")
    open_file_dialog(ctx, "Open File")
    ctx.desktop.xdotool("key", "Escape")
    dialog_closes(ctx, "Open File")
    cancelled = ctx.findings.wait("cancel")
    check(cancelled["files"] == first["files"], f"after a cancel the input holds {cancelled['files']}")
    ctx.findings.expect_none("change", 1.5)
    check(ctx.app.running(), "the application ended")


def check_folder_files(ctx):
    folder = picked_folder(ctx)
    ctx.findings.wait("loaded")
    open_file_dialog(ctx, "Open Folder")
    type_location(ctx, f"{folder}/")
    changed = ctx.findings.wait("change")
    # Every file of the folder, named by its path from the chosen folder; no type filter.
    expected = [{"name": name, "size": size_of(name), "path": f"chosen/{name}"} for name in sorted(PICKED)]
    check(sorted(changed["files"], key=lambda f: f["name"]) == expected, f"the input holds {changed['files']}")


@case("file_chooser.html")
def file_chooser_folder_input_gets_the_folder_files(ctx):
    check_folder_files(ctx)


@case("file_chooser.html")
def file_chooser_detached_folder_input_gets_the_folder_files(ctx):
    check_folder_files(ctx)


# ---- Drag and drop ----
#
# A real drag source (drag_source.cpp) at the top-left corner of the screen offers a file; the
# pointer carries it over the shell's window with the first button held. Shift is held too, so
# that the source proposes a move: the shell must still answer copy. No page can listen to the
# shell's drag events, so the shell writes each event it emits to standard error when
# ZENAK_TRACE_SHELL_EVENTS is 1.

def trace_shell_events(desktop):
    desktop.env["ZENAK_TRACE_SHELL_EVENTS"] = "1"


def shell_events(ctx, prefix="shell://drag-"):
    """The shell events the application traced so far whose name starts with `prefix`, in order,
    as (name, payload)."""
    found = []
    for line in ctx.app.stderr().splitlines():
        parts = line.split(" ", 4)
        if len(parts) == 5 and parts[:3] == ["shell", "event", "main"] and parts[3].startswith(prefix):
            found.append((parts[3], json.loads(parts[4])))
    return found


class DragSource:
    def __init__(self, ctx, path):
        check(ctx.args.drag_source, "run_case.py was not given --drag-source")
        self.output = ctx.desktop.workdir / "drag_source.stdout"
        process = ctx.desktop._start([ctx.args.drag_source, str(path)], env=ctx.desktop.env,
                                     stdout=open(self.output, "wb"), stderr=subprocess.STDOUT)
        check(wait_until(lambda: "ready" in self.lines() or process.poll() is not None, 10) and process.poll() is None,
              f"the drag source did not start: {self.lines()}")
        time.sleep(0.5)

    def lines(self):
        return self.output.read_text().splitlines() if self.output.exists() else []

    def ended(self, timeout=10):
        """The lines of the drag's end, once it ended."""
        check(wait_until(lambda: any(line.startswith("drag-end") for line in self.lines()), timeout),
              f"the drag did not end: {self.lines()}")
        return self.lines()[1:]


def drag(ctx, path, stops):
    """Drags `path` from the drag source through the screen points `stops`, releasing at the last."""
    source = DragSource(ctx, path)
    xdotool = ctx.desktop.xdotool
    xdotool("mousemove", "100", "100")
    time.sleep(0.3)
    xdotool("keydown", "shift")
    xdotool("mousedown", "1")
    try:
        x, y = 100, 100
        for stop_x, stop_y in stops:
            # Small steps, each a motion the toolkit sees.
            for step in range(1, 11):
                xdotool("mousemove", str(x + (stop_x - x) * step // 10), str(y + (stop_y - y) * step // 10))
                time.sleep(0.05)
            x, y = stop_x, stop_y
            time.sleep(0.5)
    finally:
        xdotool("mouseup", "1")
        xdotool("keyup", "shift")
    return source


def web_view_origin(ctx, loaded):
    """The screen position of the web view's top-left corner: below the menu bar, whose height is
    the window's beyond the page's inner height."""
    geometry = window_geometry(ctx.desktop, main_window(ctx.desktop))
    return geometry["X"], geometry["Y"] + geometry["HEIGHT"] - loaded["innerHeight"]


def drag_a_file(ctx, name, stops):
    """Drags a new file called `name` through `stops`, points of the web view (from its top-left
    corner), releasing at the last; returns its path and the drag source."""
    loaded = ctx.findings.wait("loaded")
    path = ctx.desktop.workdir / name
    path.write_text("dragged\n")
    left, top = web_view_origin(ctx, loaded)
    return path, drag(ctx, path, [(left + x, top + y) for x, y in stops])


def traced_until(ctx, last):
    """The drag events traced once `last` is among them."""
    check(wait_until(lambda: any(name == last for name, _ in shell_events(ctx)), 5),
          f"no {last} traced: {shell_events(ctx, '')}")
    return shell_events(ctx)


@case("drop_target.html", before_launch=trace_shell_events)
def a_dropped_file_reaches_the_shell_only(ctx):
    dropped, source = drag_a_file(ctx, "dropped file.txt", [(300, 200), (600, 400)])
    check(source.ended() == ["drag-end copy"], f"the drag source saw {source.lines()}")
    events = traced_until(ctx, "shell://drag-drop")
    names = [name for name, _ in events]
    # One enter with the file, moves, one drop with the file where the pointer let go.
    check(names[0] == "shell://drag-enter" and names[-1] == "shell://drag-drop" and
          set(names[1:-1]) == {"shell://drag-over"} and len(names) > 2, f"shell events {names}")
    enter, drop = events[0][1], events[-1][1]
    check(enter["paths"] == [str(dropped)] and drop["paths"] == [str(dropped)], f"paths {enter} {drop}")
    check(drop["position"] == {"x": 600, "y": 400}, f"dropped at {drop['position']}")
    position = enter["position"]
    check(0 <= position["x"] <= 600 and 0 <= position["y"] <= 400, f"entered at {position}")
    # The page saw none of it and stays where it was.
    ctx.findings.expect_none("html-drag", 1.5)
    ctx.findings.expect_none("left", 0)
    ctx.findings.expect_none("loaded", 0)
    check(ctx.app.running(), "the application ended")


@case("drop_target.html", before_launch=trace_shell_events)
def a_drag_that_leaves_is_not_dropped(ctx):
    # In over the page, then out below the window, where nothing takes the drop.
    dragged, source = drag_a_file(ctx, "dragged.txt", [(300, 200), (300, 950)])
    check(source.ended() == ["drag-failed", "drag-end none"], f"the drag source saw {source.lines()}")
    traced_until(ctx, "shell://drag-leave")
    time.sleep(1)
    events = shell_events(ctx)
    names = [name for name, _ in events]
    check(names[0] == "shell://drag-enter" and names[-1] == "shell://drag-leave" and
          set(names[1:-1]) <= {"shell://drag-over"}, f"shell events {names}")
    check(events[0][1]["paths"] == [str(dragged)], f"enter {events[0]}")
    ctx.findings.expect_none("html-drag", 1)
    check(ctx.app.running(), "the application ended")


@case("goes_to_ip.html")
def other_hosts_are_not_trusted(ctx):
    # The test CA is trusted for localhost only: the same server under 127.0.0.1 does not load.
    ctx.findings.wait("leaving")
    ctx.findings.expect_none("loaded", 5)
    check(ctx.app.running(), "the application ended")


# ---- The bridge ----

@case("bridge_globals.html")
def bridge_globals_are_read_only_and_top_frame_only(ctx):
    globals_ = ctx.findings.wait("globals")
    expected = {"present": True, "isShell": True, "sameAfterAssignment": True, "writable": False,
                "configurable": False, "enumerable": False, "invokeIsFunction": True, "invokeWritable": False,
                "windowLabel": "main", "webviewLabel": "main", "pathSep": "/",
                # Every frame has the message road (the engine extension's window.ipc, which names
                # the frame that posts); the bridge itself is the top frame's alone.
                "frameHasInternals": False, "frameIsShell": False, "frameHasIpc": True}
    for key, value in expected.items():
        check(globals_.get(key) == value, f"{key} is {globals_.get(key)!r}, expected {value!r}: {globals_}")


REFUSED_EXIT = "Command plugin:process|exit not allowed by ACL"


@case("invoke.html")
def invoke_on_the_custom_scheme(ctx):
    invoked = ctx.findings.wait("invoked")
    calls = {call["cmd"]: call for call in invoked["calls"]}
    check(calls["plugin:process|exit"].get("error") == REFUSED_EXIT, f"exit: {calls['plugin:process|exit']}")
    check(calls["plugin:resources|close"].get("error") == "Command plugin:resources|close not allowed by ACL",
          f"resources: {calls['plugin:resources|close']}")
    check(calls["no_such_app_command"].get("error") == "Command no_such_app_command not allowed by ACL",
          f"application command: {calls['no_such_app_command']}")
    # Every call went over the ipc scheme: nothing reached the message handler.
    check(invoked["messageRoad"] == [], f"message-handler calls: {invoked['messageRoad']}")
    check(ctx.app.running(), "the application ended")


@case("csp_fallback.html")
def blocked_scheme_falls_back_to_the_message_handler(ctx):
    fallback = ctx.findings.wait("fallback")
    check(fallback["errors"] == [REFUSED_EXIT, REFUSED_EXIT], f"errors {fallback['errors']}")
    road = fallback["messageRoad"]
    check(len(road) == 2, f"message-handler calls: {road}")
    check(all(call["options"]["customProtocolIpcBlocked"] is True for call in road), f"options: {road}")


@case("to_second_origin.html")
def second_origin_is_refused(ctx):
    ctx.findings.wait("leaving")
    result = ctx.findings.wait("second-origin")
    check(result["origin"] == f"http://127.0.0.1:{ctx.args.plain_port}", f"origin {result}")
    check(result["hasInternals"], "the bridge scripts run on every page of the main frame")
    check(result.get("error") == "Command plugin:notification|is_permission_granted not allowed by ACL",
          f"second origin got {result}")


@case("wrong_key.html")
def wrong_invoke_key_gets_no_reply(ctx):
    result = ctx.findings.wait("wrong-key")
    check(result["answered"] == [], f"a call with a wrong key was answered: {result['answered']}")
    check(result["fetchState"] == "pending", f"the ipc request ended: {result['fetchState']}")
    check(result["control"].get("error") == REFUSED_EXIT, f"control call: {result['control']}")
    lines = [line for line in ctx.app.stderr().splitlines() if "bad invoke key" in line]
    check(len(lines) >= 2, f"standard error lines about the key: {lines}")
    check("wrong-key" not in ctx.app.stderr(), "the key itself was written to standard error")


# ---- Hostile pages ----
# Each case records what the page got (printed, see `ctest -V`) and checks that the shell is
# still running, still shows its window and still answers a normal call.

BAD_KEY_LINE = "zenak: received an IPC call with a bad invoke key; the call was dropped"
GRANTED_CHECK = "plugin:notification|is_permission_granted"
ROADS = ("custom", "message")


def note(label, value):
    print(f"{label}: {json.dumps(value)[:4000]}", flush=True)


def still_responsive(ctx, control):
    check(control == {"result": True}, f"a normal call afterwards got {control}")
    check(ctx.app.running(), "the application ended")
    main_window(ctx.desktop, timeout=5)


def bad_key_lines(ctx):
    """The lines of standard error about invoke keys; each must be the fixed one, which never
    shows a key."""
    lines = [line for line in ctx.app.stderr().splitlines() if "key" in line.lower()]
    # Past a burst the lines are rationed, and a count of the calls that went without one
    # comes before the next line.
    summary = re.compile(r"zenak: \d+ more IPC calls with a bad invoke key were dropped without a line")
    check(all(line == BAD_KEY_LINE or summary.fullmatch(line) for line in lines),
          f"standard error lines about keys: {lines}")
    return sum(1 for line in lines if line == BAD_KEY_LINE)


def memory_kib(pid):
    """Resident and peak resident memory of a process, in KiB."""
    fields = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/status").read_text().splitlines() if ":" in line)
    return {name: int(fields[name].split()[0]) for name in ("VmRSS", "VmHWM")}


@case("concurrent.html")
def a_thousand_concurrent_invokes_all_settle(ctx):
    expected = {GRANTED_CHECK: 250, "plugin:notification|request_permission": 250, "plugin:process|exit": 250,
                "plugin:notification|get_pending": 250}
    for road in ROADS:
        got = ctx.findings.wait("concurrent", timeout=150, where=lambda r: r["road"] == road)
        note(f"1000 calls on the {road} road", got)
        check(got["settled"] == 1000, f"{got['settled']} of 1000 calls settled on the {road} road")
        check((got["resolved"], got["rejected"]) == (500, 500) and got["unexpected"] == [], f"{road}: {got}")
        check(got["byCommand"] == expected, f"{road}: answers by command {got['byCommand']}")
        check(got["callbacksLeft"] == 0, f"{road}: {got['callbacksLeft']} callbacks left registered")
        check(got["messageRoadCalls"] == (1001 if road == "message" else 0), f"{road}: {got['messageRoadCalls']} message-handler calls")
        still_responsive(ctx, got["control"])


@case("big_payload.html")
def a_64_mib_payload_is_answered_and_the_shell_stays_responsive(ctx):
    for road in ROADS:
        ctx.findings.wait("big-start", timeout=30, where=lambda r: r["road"] == road)
        before = memory_kib(ctx.app.pid)
        got = ctx.findings.wait("big-payload", timeout=150, where=lambda r: r["road"] == road)
        after = memory_kib(ctx.app.pid)
        note(f"64 MiB on the {road} road", got)
        note(f"shell memory (KiB) before and after on the {road} road", {"before": before, "after": after})
        check(got["payloadBytes"] > 64 * 1024 * 1024, f"payload of {got['payloadBytes']} bytes")
        check(got["big"] == {"result": True}, f"the 64 MiB call on the {road} road got {got['big']}")
        check(got["messageRoadCalls"] == (2 if road == "message" else 0), f"{road}: {got['messageRoadCalls']} message-handler calls")
        still_responsive(ctx, got["control"])


@case("forged.html")
def forged_messages_get_no_reply(ctx):
    got = ctx.findings.wait("forged", timeout=90)
    note("forged messages", got)
    check(got["ran"] == [], f"callbacks ran: {got['ran']}")
    missing = [m["label"] for m in got["malformed"] if not m.get("consoleError")]
    check(not missing, f"no console error for {missing}")
    check(got["extraConsoleErrors"] == [], f"console errors beyond one per malformed message: {got['extraConsoleErrors']}")
    errors = {m["label"]: m["consoleError"] for m in got["malformed"]}
    for label in ("100000 nested arrays", "payload of 100000 nested arrays", "payload of 100000 nested objects",
                  "headers of 100000 nested arrays"):
        check(errors[label] == "recursion limit exceeded", f"{label}: {errors[label]!r}")
    for label, text in FORGED_MESSAGE_ERRORS.items():
        check(errors[label] == text, f"{label}: {errors[label]!r}, expected {text!r}")
    scheme = got["schemeRoad"]
    # The key is checked before the body is read: with a wrong key, a body that would not parse
    # costs nothing and tells nothing.
    for label in ("wrong key", "no key header", "deep body", "cut short body"):
        check(scheme[label] == "pending", f"custom scheme, {label}: {scheme}")
    check(scheme["callback not a number"] == {"status": 500, "body": "Shell callback header value must be a numeric string"},
          f"custom scheme: {scheme}")
    # One line per call that was well formed but carried a wrong key: the message-handler ones
    # and the four on the custom scheme whose headers are well formed.
    lines = bad_key_lines(ctx)
    check(lines == len(got["wrongKeyLabels"]) + 4, f"{lines} lines about bad keys for {got['wrongKeyLabels']} and 4 requests")
    still_responsive(ctx, got["control"])


# The console errors of some malformed messages, as the shell words them.
FORGED_MESSAGE_ERRORS = {
    "no cmd": "missing field `cmd`",
    "no key": "missing field `__SHELL_INVOKE_KEY__`",
    "no payload": "missing field `payload`",
    "callback is a string": 'invalid type: string "1", expected u32',
    "header name has a space": "invalid header `bad name` `v`",
}


REFUSED = "Command {} not allowed by ACL"


@case("poisoned.html")
def poisoned_page_gets_no_key_and_nothing_more(ctx):
    expected_calls = {GRANTED_CHECK: {"result": True}, "plugin:process|exit": {"error": REFUSED_EXIT},
                      "plugin:resources|close": {"error": REFUSED.format("plugin:resources|close")},
                      "plugin:__SHELL_CHANNEL__|fetch": {"error": "missing channel id header"}}
    for mode in ("poison", "freeze"):
        for road in ROADS:
            got = ctx.findings.wait("poisoned", timeout=60, where=lambda r: (r["mode"], r["road"]) == (mode, road))
            note(f"{mode} on the {road} road", got)
            check(got["changed"] == [], f"{mode}/{road}: bridge members replaced: {got['changed']}")
            check(got["leakCount"] == 0 and got["usable"] == [], f"{mode}/{road}: the key reached the page: {got['leaks']}")
            check(got["calls"] == expected_calls, f"{mode}/{road}: calls got {got['calls']}")
            redefined = [a for a in got["attempts"] if a.startswith("redefine ") and "webkit" not in a]
            check(redefined and all(a.endswith(": TypeError") for a in redefined), f"{mode}/{road}: {redefined}")
    ctx.findings.expect_none("poisoned", 1)
    check(bad_key_lines(ctx) == 0, "a call was sent with a bad key")
    check(ctx.app.running(), "the application ended")
    main_window(ctx.desktop, timeout=5)


@case("cross_frame.html")
def cross_origin_frame_gets_nothing(ctx):
    frame = ctx.findings.wait("cross-frame", timeout=30)
    top = ctx.findings.wait("cross-frame-top", timeout=30)
    note("frame on another origin", frame)
    note("top page", top)
    check(frame["origin"] == f"https://localhost:{ctx.args.other_port}", f"frame origin {frame['origin']}")
    check(not (frame["hasInternals"] or frame["isShell"]), f"bridge globals in the frame: {frame}")
    # Every frame has the message road (the engine extension's window.ipc), which names the
    # frame that posts: what it sends below is credited to this frame's origin.
    check(frame["hasIpc"] and not frame["hasHandler"] and len(frame["posted"]) == 6, f"the frame's message road: {frame}")
    for reach in ("parentInternals", "topIpc", "topHandler"):
        check(frame[reach].startswith("SecurityError"), f"{reach}: {frame[reach]}")
    check(frame["scheme"] == "pending", f"the frame's ipc request got {frame['scheme']}")
    check(top["ran"] == [], f"the top page's callbacks ran: {top['ran']}")
    check(bad_key_lines(ctx) == len(frame["posted"]) + 1, f"lines about bad keys for {frame['posted']} and 1 request")
    still_responsive(ctx, top["control"])


@case("caller_walk.html")
def built_ins_that_walk_their_callers_reach_no_key(ctx):
    # The hooks must have seen the calls; they reach no function of the bridge through
    # `.caller`, and nothing that looks like a key, on either road, with either key in use.
    refused = {"error": REFUSED.format(GRANTED_CHECK)}
    expected = {f"https://localhost:{ctx.args.port}": [{"result": True}, {"error": REFUSED_EXIT}, {"result": True},
                                                        {"result": True}],
                f"https://localhost:{ctx.args.other_port}": [refused, {"error": REFUSED_EXIT}, refused, refused]}
    for page, answers in expected.items():
        for road in ROADS:
            got = ctx.findings.wait("caller-walk", timeout=60, where=lambda r: (r["page"], r["road"]) == (page, road))
            note(f"caller walk on {page}, {road} road", got)
            check(got["sawCalls"] and got["texts"] > 0, f"{page}/{road}: the hooks saw nothing: {got}")
            check(got["candidates"] == 0 and got["usable"] == [],
                  f"{page}/{road}: {got['candidates']} texts like a key reached, {got['usable']} of them keys")
            check(got["reached"] == [], f"{page}/{road}: functions of the bridge reached: {got['reached']}")
            check(got["answers"] == answers, f"{page}/{road}: calls got {got['answers']}")
    ctx.findings.expect_none("caller-walk", 1)
    check(bad_key_lines(ctx) == 0, "a call was sent with a bad key")
    check(ctx.app.running(), "the application ended")


def key_file_for(ctx):
    return ctx.desktop.workdir / "trusted-key"


def launch_disclosing_the_key(ctx):
    """Starts the application with the test build's disclosure of the trusted key, and hands
    the key to the other origin's server, which serves it to its pages at /trusted-key."""
    key_file = key_file_for(ctx)
    ctx.app = App(ctx.app_path, ctx.desktop, env=dict(ctx.desktop.env, ZENAK_E2E_TRUSTED_KEY_FILE=str(key_file)))
    ctx.apps.append(ctx.app)
    check(wait_until(lambda: key_file.exists() and key_file.read_text(), 30), "the test build wrote no trusted key")
    ctx.servers[2].trusted_key = key_file.read_text()


# A frame of another origin inside the terminal's page that has the launch's trusted key (as
# one who read it out of the terminal's page would) asks for a notification on both roads,
# naming the top page's callbacks: each call is credited to the frame's own origin, so both are
# refused, nothing reaches the notification server and no reply runs in the top page. The
# terminal's own calls, on either road, still work.
@case("stolen_key.html", before_launch=lambda desktop: desktop.start_notification_server(), launch=False)
def a_frame_holding_the_trusted_key_is_credited_its_own_origin(ctx):
    launch_disclosing_the_key(ctx)
    other_origin = f"https://localhost:{ctx.args.other_port}"
    refused = json.dumps(REFUSED.format("plugin:notification|notify"))
    frames = []
    for road in ROADS:
        frame = ctx.findings.wait("stolen-key-frame", timeout=60, where=lambda r: r["topRoad"] == road)
        top = ctx.findings.wait("stolen-key-top", timeout=60, where=lambda r: r["road"] == road)
        note(f"frame, terminal on the {road} road", frame)
        note(f"terminal page, {road} road", top)
        frames.append(frame)
        check(top["ran"] == [], f"a reply to the frame ran in the terminal's page: {top['ran']}")
        check(frame["scheme"] == {"status": 200, "response": "error", "body": refused},
              f"the frame's scheme request got {frame['scheme']}")
        check(top["home"] == {"result": None}, f"the terminal's own notify on the {road} road got {top['home']}")
        still_responsive(ctx, top["control"])
    time.sleep(2)
    shown = [n["summary"] for n in ctx.desktop.shown_notifications(2)]
    check(shown == ["home-custom", "home-message"], f"notifications shown: {shown}")
    # The frame's messages reached the shell (its wrong-key message, once per load, was said on
    # standard error), and the stolen key was the right one (it was not).
    check(bad_key_lines(ctx) == len(ROADS), f"{bad_key_lines(ctx)} lines about bad keys, not {len(ROADS)}")
    for frame in frames:
        check(frame["origin"] == other_origin and frame["road"] == "window.ipc", f"the frame: {frame}")


# The shell does not come up without the web-process extension that carries its message road.
@case("blank.html", launch=False)
def a_missing_web_extension_stops_the_start(ctx):
    alone = ctx.desktop.workdir / "without-extension"
    alone.mkdir()
    executable = alone / Path(ctx.app_path).name
    shutil.copy2(ctx.app_path, executable)
    app = App(str(executable), ctx.desktop)
    ctx.apps.append(app)
    status = app.wait(30)
    check(status == 101, f"exit status {status} without the extension")
    expected = (f"error while running application: the web-process extension {alone}/web-extensions/"
                "libzenak-frame-messages.so is missing, so pages would have no message road; reinstall the "
                "application\n")
    check(app.stderr() == expected, f"standard error {app.stderr()!r}")
    ctx.findings.expect_none("loaded", 0)


@case("to_second_origin.html")
def every_command_is_refused_on_another_origin(ctx):
    ctx.findings.wait("leaving")
    for road in ROADS:
        got = ctx.findings.wait("second-origin", timeout=60, where=lambda r: r["road"] == road)
        note(f"second origin, {road} road", got)
        check(got["origin"] == f"http://127.0.0.1:{ctx.args.plain_port}" and got["hasInternals"], f"{road}: {got}")
        check(len(got["calls"]) == 22, f"{road}: {len(got['calls'])} calls")
        wrong = {cmd: answer for cmd, answer in got["calls"].items() if answer != {"error": REFUSED.format(cmd)}}
        check(not wrong, f"{road}: not refused as expected: {wrong}")
        check(got["claimingOrigin"] == {"error": REFUSED.format(GRANTED_CHECK)}, f"{road}: {got['claimingOrigin']}")
        check(got["channelFetch"] == {"error": "data not found"}, f"{road}: channel fetch got {got['channelFetch']}")
    back = ctx.findings.wait("control", timeout=30)
    check(back["href"] == f"https://localhost:{ctx.args.port}/control.html", f"back at {back['href']}")
    still_responsive(ctx, back["got"])


# A page of another origin, reached from the terminal, keeps calling a granted command while the
# user leaves it with the mouse's back and forward buttons (which start the navigation from
# the shell, so the web view's address moves on while that page still runs). None of its calls
# may be credited to the terminal page that comes next.

def press_forward(ctx):
    window = main_window(ctx.desktop)
    focus(ctx.desktop, window)
    ctx.desktop.xdotool("click", "9")


def foreign_page_is_credited_nothing(ctx, cached):
    terminal = lambda page, visit: lambda r: r["page"] == page and r["visit"] == visit
    ctx.findings.wait("terminal", where=terminal("a", 1))
    first = ctx.findings.wait("foreign", where=lambda r: r["visit"] == 1)
    check("error" in first["answer"], f"the foreign page was answered: {first}")
    ctx.findings.wait("terminal", where=terminal("b", 1))
    press_back(ctx)
    ctx.findings.wait("foreign", where=lambda r: r["visit"] == 2)
    press_forward(ctx)
    returned_b = ctx.findings.wait("terminal", where=terminal("b", 2))
    press_back(ctx)
    ctx.findings.wait("foreign", where=lambda r: r["visit"] == 3)
    press_back(ctx)
    returned_a = ctx.findings.wait("terminal", where=terminal("a", 2))
    check(returned_a["persisted"] == cached and returned_b["persisted"] == cached,
          f"back/forward cache {'not ' if cached else ''}used: {returned_a} {returned_b}")
    home = ctx.findings.wait("home-notified")
    check(home == {**home, "result": None}, f"the terminal's own notify got {home}")
    time.sleep(3)
    shown = [n["summary"] for n in ctx.desktop.shown_notifications(1)]
    leaked = [summary for summary in shown if summary.startswith("leak")]
    check(not leaked, f"{len(leaked)} calls of the foreign page were credited to the terminal: {leaked[:5]}")
    check(shown == ["home"], f"shown {shown}")


@case("spoof_start.html", before_launch=lambda desktop: desktop.start_notification_server())
def foreign_page_credited_nothing_cached(ctx):
    foreign_page_is_credited_nothing(ctx, cached=True)


@case("spoof_start.html", before_launch=lambda desktop: desktop.start_notification_server())
def foreign_page_credited_nothing_uncached(ctx):
    foreign_page_is_credited_nothing(ctx, cached=False)


@case("spoof_start.html", before_launch=lambda desktop: desktop.start_notification_server())
def same_host_page_credited_nothing_uncached(ctx):
    foreign_page_is_credited_nothing(ctx, cached=False)


# ---- Notifications ----

# A page served on the shell's own scheme is a local page; only the shell opens one (the offline
# page). A remote page that navigates the window to the placeholder page is refused and stays:
# the placeholder, which reports what it gets from the bridge, never comes up.
@case("to_local_page.html")
def a_remote_page_cannot_open_the_local_page(ctx):
    ctx.findings.wait("leaving")
    ctx.findings.expect_none("local-page", 10)


# A page of another site must not show the shell's offline page with its own text ("Session
# expired") and a Retry that leads to its look-alike: no road of a remote page reaches the
# shell's scheme, and the window keeps the page.
@case("to_offline_page.html")
def a_remote_page_cannot_open_the_offline_page(ctx):
    ctx.findings.wait("lure-start")
    got = ctx.findings.wait("lure-frame-and-window", timeout=30)
    # Not yet told apart here: a frame WebKit refused shows its own error document, which the
    # page cannot read either. What the frame shows is left to the screenshot.
    note("lure frame", got["framed"])
    check(got["opened"] is False, "window.open made a window")
    page = f"https://localhost:{ctx.args.port}/"  # where the harness serves the start page
    for road in ("lure-after-link", "lure-after-location"):
        after = ctx.findings.wait(road, timeout=30)
        check(after["href"] == page, f"{road}: the page is at {after['href']}")


# ---- The offline page ----
# A web terminal that cannot be loaded shows the shell's offline page (the shell writes one line
# per failed try) and is tried again by itself; it comes up without a click once the origin
# answers.

def failed_tries(app, sentence):
    return [line for line in app.stderr().splitlines()
            if line.startswith("could not load https://localhost:") and sentence in line]


def wait_for_failed_tries(ctx, app, sentence, count, timeout=60):
    check(wait_until(lambda: len(failed_tries(app, sentence)) >= count, timeout),
          f"not {count} failed tries saying {sentence!r}: {app.stderr()[-2000:]}")


def launch(ctx):
    app = App(ctx.app_path, ctx.desktop)
    ctx.apps.append(app)
    return app


def comes_up_by_itself(ctx):
    up = ctx.findings.wait("terminal-up", timeout=60)
    check(up["href"] == f"https://localhost:{ctx.args.port}/", f"the terminal came up at {up['href']}")


@case("terminal_up.html", launch=False)
def origin_down_at_start_comes_up_without_a_click(ctx):
    ctx.stop_origin()
    app = launch(ctx)
    wait_for_failed_tries(ctx, app, "localhost is not answering. Trying again in 4 s.", 1)
    ctx.desktop.screenshot(ctx.desktop.workdir / "offline.png")
    ctx.start_origin()
    comes_up_by_itself(ctx)


@case("terminal_up.html", launch=False)
def untrusted_certificate_shows_the_offline_page(ctx):
    ctx.stop_origin()
    pki = ctx.desktop.workdir / "untrusted"
    pki.mkdir()
    ctx.desktop.run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost", "-keyout", str(pki / "key.pem"), "-out", str(pki / "cert.pem"))
    ctx.start_origin(tls=(pki / "cert.pem", pki / "key.pem"))
    app = launch(ctx)
    wait_for_failed_tries(ctx, app, "The connection to localhost is not secure: its certificate is not trusted.", 1)
    ctx.stop_origin()
    ctx.start_origin()
    comes_up_by_itself(ctx)


@case("terminal_up.html", launch=False)
def service_unavailable_shows_the_offline_page(ctx):
    ctx.servers[0].unavailable_left = 2
    app = launch(ctx)
    wait_for_failed_tries(ctx, app, "localhost is not available right now (HTTP 503).", 2)
    comes_up_by_itself(ctx)


@case("terminal_up.html", launch=False)
def retry_button_loads_the_terminal(ctx):
    ctx.stop_origin()
    app = launch(ctx)
    # The shell's own next try is 30 s away once this line is written, so a page that comes up
    # well before that was loaded by the button (which has the focus).
    wait_for_failed_tries(ctx, app, "Trying again in 30 s.", 1, timeout=120)
    ctx.start_origin()
    window = main_window(ctx.desktop)
    focus(ctx.desktop, window)
    ctx.desktop.xdotool("key", "--window", window, "Return")
    ctx.findings.wait("terminal-up", timeout=20)
    check(len(failed_tries(app, "Trying again")) == 5, f"tries after the click: {app.stderr()[-2000:]}")


def notification_server_only(desktop):
    desktop.start_notification_server()


def notification_server_and_desktop_entry(desktop):
    desktop.install_desktop_entry()
    desktop.start_notification_server()


@case("notifications.html", before_launch=notification_server_only)
def notifications_reach_the_notification_server(ctx):
    found = ctx.findings.wait("notifications")
    check(found["shim"] == {"frozen": True, "title": "T", "madeKeys": []}, f"Notification(): {found['shim']}")
    check(found["notify"] == {"result": None} and found["bodyOnly"] == {"result": None} and
          found["markup"] == {"result": None},
          f"notify answered {found['notify']}, {found['bodyOnly']} and {found['markup']}")
    check(found["pending"] == {"error": "Command get_pending not found"}, f"get_pending: {found['pending']}")
    check(found["asked"] == "granted" and found["afterRequest"] == "granted",
          f"requestPermission gave {found['asked']!r}, then permission {found['afterRequest']!r}")
    check(found["assignment"] == "Readonly property" and found["afterAssignment"] == "granted",
          f"assigning permission: {found['assignment']!r}, then {found['afterAssignment']!r}")

    shown = ctx.desktop.shown_notifications(4)
    # No desktop entry is installed: the product name alone.
    check(all(n["app_name"] == harness.PRODUCT_NAME and n["desktop_entry"] == "" for n in shown),
          f"identity of {shown}")
    history = ctx.desktop.notification_history()
    # What dunst drew, summary and body: dunst reads bodies as markup, so markup in the page's
    # text would have turned into bold text, a link and an image.
    expected = ["T\nB", "Direct\nThrough notify", harness.PRODUCT_NAME + "\nOnly a body",
                '<i>Title</i> & "q"\n<b>bold</b> <a href="x">l</a> <img src="y"/> & more']
    check(sorted(n["shown"] for n in history) == sorted(expected), f"history {history}")
    check(all(n["appname"] == harness.PRODUCT_NAME for n in history), f"history {history}")


@case("notify_once.html", before_launch=notification_server_and_desktop_entry)
def notifications_name_the_installed_desktop_entry(ctx):
    notified = ctx.findings.wait("notified")
    check("result" in notified and notified["result"] is None, f"notify answered {notified}")
    shown = ctx.desktop.shown_notifications(1)
    check(shown == [{"app_name": harness.PRODUCT_NAME, "summary": "Identity", "body": "Who sent this",
                     "desktop_entry": harness.IDENTIFIER}], f"shown {shown}")


SANDBOXED_CALLS = (GRANTED_CHECK, "plugin:notification|notify", "plugin:notification|request_permission")


@case("sandbox_start.html", before_launch=notification_server_only)
def opaque_documents_of_the_origin_are_refused(ctx):
    # A sandboxed frame in the terminal page, then a page of the terminal origin served with
    # "Content-Security-Policy: sandbox allow-scripts": both have the terminal's address and an
    # opaque origin. Nothing they send is granted, and no notification of theirs is shown.
    frame = ctx.findings.wait("sandboxed-frame", timeout=30)
    top = ctx.findings.wait("sandbox-top", timeout=30)
    note("sandboxed frame", frame)
    note("terminal page", top)
    check(frame["origin"] == "null", f"frame origin {frame['origin']}")
    # window.ipc, where the engine gives every frame its road, names the frame's opaque origin.
    check(not (frame["hasInternals"] or frame["isShell"]), f"bridge globals in the frame: {frame}")
    for reach in ("parentInternals", "topIpc"):
        check(frame[reach].startswith("SecurityError"), f"{reach}: {frame[reach]}")
    # Refused for its origin before its key is looked at.
    check(frame["scheme"] == "answered 500 Origin header is not a valid URL", f"the frame's ipc request got {frame['scheme']}")
    check(top["ran"] == [], f"the terminal page's callbacks ran: {top['ran']}")
    check(top["control"] == {"result": None} and top["granted"] == {"result": True}, f"terminal page: {top}")

    got = ctx.findings.wait("sandboxed", timeout=60)
    note("sandboxed page", got)
    check((got["origin"], got["locationOrigin"]) == ("null", f"https://localhost:{ctx.args.port}"),
          f"origins {got['origin']} and {got['locationOrigin']}")
    # The custom scheme refuses the opaque origin before the key is looked at. On the message
    # handler the page holds the other key, which the access check refuses at the terminal's
    # address; where the road names the posting frame's origin, an opaque one is not answered.
    for cmd in SANDBOXED_CALLS:
        check(got["custom"][cmd] == {"error": "Origin header is not a valid URL"}, f"custom scheme, {cmd}: {got['custom']}")
        check(got["message"][cmd] in ({"error": REFUSED.format(cmd)}, "pending"), f"message handler, {cmd}: {got['message']}")
    check(got["permission"] == "default", f"the sandboxed page's Notification.permission is {got['permission']}")
    time.sleep(2)
    shown = [n["summary"] for n in ctx.desktop.shown_notifications(1)]
    check(shown == ["Control"], f"notifications shown: {shown}")
    check(got["hasInternals"] and got.get("isTrustedOrigin") is False, f"the sandboxed page's bridge: {got}")
    # The frame's messages are dropped for their keys, or earlier for the frame's opaque origin
    # where the road names it.
    check(bad_key_lines(ctx) <= len(frame["posted"]), f"lines about bad keys for {frame['posted']}")
    check(ctx.app.running(), "the application ended")


# ---- Update requests the feed never answers ----

@case("stalls_crowd.html", before_launch=notification_server_only)
def stalled_update_requests_leave_other_commands_answering(ctx):
    crowd = ctx.findings.wait("crowd", timeout=120)
    check(crowd["offered"] == "99.0.0", f"the feed's offer: {crowd}")
    check(crowd["held"] == crowd["wanted"], f"the server held {crowd['held']} of {crowd['wanted']} update requests")
    check(crowd["answers"] is not None, "notify, is_permission_granted and a check got no answer behind held updates")
    notify, granted, checked, second_download = crowd["answers"]
    check(notify == {"result": None}, f"notify answered {notify}")
    check(granted == {"result": True}, f"is_permission_granted answered {granted}")
    check(checked.get("result", {}).get("version") == "99.0.0", f"the second check answered {checked}")
    check(second_download == {"error": "Another update download of this page is still running; wait for it to end"},
          f"a second download while one is held answered {second_download}")
    check(crowd["settledHeld"] == [], f"held requests settled meanwhile: {crowd['settledHeld']}")
    shown = ctx.desktop.shown_notifications(1)
    check(shown[0]["summary"] == "Still here", f"shown {shown}")


def ending_during_held_update_requests(ctx, key):
    """`key` ends the shell while update requests are held; it exits with 0 at once (not when
    the requests give up), and the next launch shows the page rather than handing over to a
    process that lingers."""
    holding = ctx.findings.wait("holding", timeout=120)
    check(holding["held"] == holding["wanted"], f"the server held {holding}")
    focus(ctx.desktop, main_window(ctx.desktop))
    ctx.desktop.xdotool("key", key)
    status = ctx.app.wait(15)
    check(status == 0, f"exit status {status} after {key}")
    relaunch = App(ctx.app_path, ctx.desktop, name="relaunch")
    ctx.apps.append(relaunch)
    holding = ctx.findings.wait("holding", timeout=120)
    check(holding["held"] == holding["wanted"], f"after the relaunch the server held {holding}")
    check(relaunch.running(), "the relaunch ended")


@case("stalls_hold.html")
def quit_during_held_update_requests_exits_zero(ctx):
    ending_during_held_update_requests(ctx, "ctrl+q")


@case("stalls_hold.html")
def window_close_during_held_update_requests_exits_zero(ctx):
    ending_during_held_update_requests(ctx, "ctrl+w")


@case("stalls_restart.html")
def restart_during_held_update_requests_starts_afresh(ctx):
    try:
        first = ctx.findings.wait("holding", timeout=120, where=lambda r: r["first"])
        check(first["held"] == first["wanted"], f"the server held {first}")
        status = ctx.app.wait(15)
        check(status == 0, f"exit status {status} after the restart")
        restarted = ctx.findings.wait("holding", timeout=120, where=lambda r: not r["first"])
        check(restarted["held"] == restarted["wanted"], f"after the restart the server held {restarted}")
        shells = running_shells(ctx.app_path)
        check(len(shells) == 1, f"after the restart the running shells are {shells}")
    finally:
        for pid in running_shells(ctx.app_path):
            os.kill(pid, signal.SIGKILL)


# ---- Runner ----

class Context:
    def __init__(self, args, desktop, findings, app, servers, start_origin):
        self.app_path = args.app
        self.desktop = desktop
        self.findings = findings
        self.app = app
        self.apps = [app] if app else []
        self.args = args
        self.servers = servers  # the origin's first
        self._start_origin = start_origin

    def stop_origin(self):
        self.servers[0].shutdown()
        self.servers[0].server_close()

    def start_origin(self, tls=None):
        """Starts the origin's server again (after stop_origin), with the test certificate or
        with `tls` (certificate, key)."""
        self.servers[0] = self._start_origin(tls)

    def kill(self, pid):
        import os
        import signal
        os.kill(pid, signal.SIGKILL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--drag-source", help="the drag source program (drag_source.cpp)")
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--plain-port", type=int, required=True)
    parser.add_argument("--other-port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    start_page, before_launch, launch, function = CASES[args.case]

    # The origin's port is compiled into the application: one case at a time on this machine.
    lock = open(f"/tmp/zenak-e2e-{args.port}.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)

    workdir = Path(harness.make_workdir())
    server_log_path = workdir / "server.log"
    server_log = open(server_log_path, "wb")
    findings = Findings()
    pki = Path(args.pki)
    substitutions = {"__PLAIN_PORT__": str(args.plain_port), "__ORIGIN_PORT__": str(args.port),
                     "__OTHER_PORT__": str(args.other_port), "__CASE__": args.case}
    def start_origin(tls=None):
        return harness.start_server(args.port, findings, start_page, server_log,
                                    tls=tls or (pki / "server.pem", pki / "server.key"), substitutions=substitutions)

    servers = [
        start_origin(),
        harness.start_server(args.plain_port, findings, start_page, server_log, substitutions=substitutions),
        harness.start_server(args.other_port, findings, start_page, server_log, tls=(pki / "server.pem", pki / "server.key"),
                             substitutions=substitutions),
    ]
    desktop = Desktop(workdir)
    if before_launch:
        before_launch(desktop)
    app = App(args.app, desktop) if launch else None
    ctx = Context(args, desktop, findings, app, servers, start_origin)
    ok = False
    try:
        function(ctx)
        ok = True
    except CaseFailure as failure:
        print(f"FAIL {args.case}: {failure}")
    except Exception:
        print(f"ERROR {args.case}:")
        traceback.print_exc()
    finally:
        if not ok:
            kept = harness.keep_artifacts(args.case, args.artifacts, desktop, ctx.apps, server_log_path)
            print(f"artifacts: {kept}")
            for running in ctx.apps:
                print(f"--- {running.stderr_path.name}\n{running.stderr()[-4000:]}")
        for running in ctx.apps:
            running.stop()
        desktop.close()
        for server in servers:
            server.shutdown()
            server.server_close()
        server_log.close()
        shutil.rmtree(workdir, ignore_errors=True)
    if ok:
        print(f"PASS {args.case}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
