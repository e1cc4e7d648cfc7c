#!/usr/bin/env python3
"""Posts notifications through the D-Bus backend to a real notification server (dunst) on a
private D-Bus session under Xvfb, and checks what the server received: summary, body and
application name from `dunstctl history`, the hints from a D-Bus monitor. Markup in a page's
text is shown as the literal characters, by a server that reads the body as markup and by one
that does not. Also checks that a missing server costs one diagnostic line per notification and
nothing else.

Usage: notification_delivery_check.py <path of notification_post_check>"""

import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree

IDENTIFIER = "com.oskelvarin.zenak-terminal"
PRODUCT = "Zenak Terminal"
# A page's notification text that a markup-reading server would turn into bold text, a link and
# an image, and whose "&" it would take for the start of an entity.
HOSTILE_TITLE = '<i>Title</i> & "q"'
HOSTILE_BODY = '<b>bold</b> <a href="x">l</a> <img src="y"/> & more'


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class Session:
    """Xvfb, a private session bus, dunst and a monitor of Notify calls. `markup` is dunst's
    setting: "full" announces body markup and reads the body as Pango markup, "no" does not."""

    def __init__(self, markup):
        self.markup = markup

    def __enter__(self):
        self.processes = []
        self.config_dir = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(self.config_dir.name, "dunst"))
        with open(os.path.join(self.config_dir.name, "dunst", "dunstrc"), "w") as f:
            f.write("[global]\n    markup = %s\n" % self.markup)
        read_fd, write_fd = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                   pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as display_pipe:
            display = display_pipe.readline().strip()
        if not display:
            fail("Xvfb did not start")

        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        self.env = dict(os.environ, DISPLAY=":" + display, DBUS_SESSION_BUS_ADDRESS=address,
                        XDG_CONFIG_HOME=self.config_dir.name)

        self.start(["dunst"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while subprocess.run(["dunstctl", "count"], env=self.env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                fail("dunst did not take the notification bus name")
            time.sleep(0.1)

        self.monitor_lines = []
        monitor = self.start(["dbus-monitor", "--session",
                              "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
                             env=self.env, stdout=subprocess.PIPE, text=True)
        first_line = threading.Event()

        def read_monitor():
            for line in monitor.stdout:
                self.monitor_lines.append(line)
                first_line.set()

        threading.Thread(target=read_monitor, daemon=True).start()
        if not first_line.wait(10):
            fail("dbus-monitor printed nothing")
        return self

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, **kwargs)
        self.processes.append(process)
        return process

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        self.config_dir.cleanup()

    def notify_calls(self):
        """Each Notify call seen so far, as the text of its arguments."""
        text = "".join(self.monitor_lines)
        return [block for block in re.split(r"^method call ", text, flags=re.M)[1:]
                if "member=Notify" in block.splitlines()[0]]

    def history(self):
        subprocess.run(["dunstctl", "close-all"], env=self.env, check=True)
        time.sleep(0.3)
        out = subprocess.run(["dunstctl", "history"], env=self.env, check=True, capture_output=True, text=True)
        entries = json.loads(out.stdout)["data"][0]
        return [{key: entries[i][key]["data"] for key in ("summary", "body", "appname")}
                for i in range(len(entries))]

    def shown_texts(self):
        """What the server drew for each notification in its history: dunst's message is Pango
        markup ("<b>summary</b>" and the body on the next line); its text is what shows."""
        out = subprocess.run(["dunstctl", "history"], env=self.env, check=True, capture_output=True, text=True)
        return ["".join(ElementTree.fromstring("<m>%s</m>" % entry["message"]["data"]).itertext())
                for entry in json.loads(out.stdout)["data"][0]]

    def capabilities(self):
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                              "--object-path", "/org/freedesktop/Notifications",
                              "--method", "org.freedesktop.Notifications.GetCapabilities"],
                             env=self.env, check=True, capture_output=True, text=True)
        return out.stdout


def post(program, data_dir, cases, env):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(cases, f)
    try:
        return subprocess.run([program, data_dir, f.name], env=env, capture_output=True, text=True, timeout=60)
    finally:
        os.unlink(f.name)


def wait_for_calls(session, count):
    deadline = time.monotonic() + 10
    while len(session.notify_calls()) < count:
        if time.monotonic() > deadline:
            fail("expected %d Notify calls, saw %d" % (count, len(session.notify_calls())))
        time.sleep(0.05)


def call_for(calls, summary):
    matching = [c for c in calls if ('string "%s"' % summary) in c]
    if len(matching) != 1:
        fail("expected one Notify call with summary %r, saw %d" % (summary, len(matching)))
    return matching[0]


def check_markup_is_shown_as_text(program, markup, body_markup_announced):
    """A page's title and body with markup in them, on a server with the given markup setting:
    shown as the literal characters."""
    with tempfile.TemporaryDirectory() as data_dir, Session(markup) as session:
        if ("'body-markup'" in session.capabilities()) != body_markup_announced:
            fail("dunst with markup=%s announces: %s" % (markup, session.capabilities()))
        result = post(program, data_dir, [{"title": HOSTILE_TITLE, "body": HOSTILE_BODY}], session.env)
        if result.returncode != 0 or result.stderr:
            fail("posting failed: %d %s" % (result.returncode, result.stderr))
        wait_for_calls(session, 1)
        session.history()  # closes it, so that it is history
        shown = session.shown_texts()
        if shown != [HOSTILE_TITLE + "\n" + HOSTILE_BODY]:
            fail("with markup=%s dunst showed %r" % (markup, shown))


def main():
    program = sys.argv[1]
    check_markup_is_shown_as_text(program, "full", True)
    check_markup_is_shown_as_text(program, "no", False)
    with tempfile.TemporaryDirectory() as data_dir, Session("full") as session:
        cases = [
            {"title": "T", "body": "B"},
            {"body": "Only body"},
            {"title": "Chime", "sound": "NSUserNotificationDefaultSoundName"},
            {"title": "Named", "sound": "default"},
            {"title": "Quiet", "sound": ""},
        ]
        result = post(program, data_dir, cases, session.env)
        if result.returncode != 0 or result.stderr:
            fail("posting failed: %d %s" % (result.returncode, result.stderr))
        wait_for_calls(session, len(cases))

        history = session.history()
        expected = [("T", "B"), (PRODUCT, "Only body"), ("Chime", ""), ("Named", ""), ("Quiet", "")]
        for summary, body in expected:
            if {"summary": summary, "body": body, "appname": PRODUCT} not in history:
                fail("%r / %r not in dunst history: %s" % (summary, body, history))

        calls = session.notify_calls()
        for call in calls:
            if "desktop-entry" in call:
                fail("desktop-entry sent without an installed entry:\n" + call)
            if "actions" in call or re.search(r'array \[\s*string', call):
                fail("actions sent:\n" + call)
        if not re.search(
                r'"sound-name"\s+variant\s+string "message-new-instant"', call_for(calls, "Chime")):
            fail("default sound not mapped:\n" + call_for(calls, "Chime"))
        if not re.search(r'"sound-name"\s+variant\s+string "default"', call_for(calls, "Named")):
            fail("sound name not passed:\n" + call_for(calls, "Named"))
        # Without a sound the server is told to play none; with one it is not.
        for summary in ("T", "Quiet"):
            if "sound-name" in call_for(calls, summary):
                fail("sound set for %r" % summary)
            if not re.search(r'"suppress-sound"\s+variant\s+boolean true', call_for(calls, summary)):
                fail("no sound given, but the sound is not suppressed for %r:\n%s" % (summary, call_for(calls, summary)))
        for summary in ("Chime", "Named"):
            if "suppress-sound" in call_for(calls, summary):
                fail("a sound was asked for, but suppressed for %r" % summary)

        # With the desktop entry installed, notifications name it.
        os.makedirs(os.path.join(data_dir, "applications"))
        with open(os.path.join(data_dir, "applications", IDENTIFIER + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Zenak Terminal\nExec=true\n")
        result = post(program, data_dir, [{"title": "Installed", "body": "entry"}], session.env)
        if result.returncode != 0 or result.stderr:
            fail("posting failed: %d %s" % (result.returncode, result.stderr))
        wait_for_calls(session, len(cases) + 1)
        if not re.search(r'"desktop-entry"\s+variant\s+string "%s"' % re.escape(IDENTIFIER),
                         call_for(session.notify_calls(), "Installed")):
            fail("desktop-entry missing:\n" + call_for(session.notify_calls(), "Installed"))
        if {"summary": "Installed", "body": "entry", "appname": PRODUCT} not in session.history():
            fail("installed-entry notification not in history")

        # No notification server on the bus: one diagnostic line each, exit 0, nothing hangs.
        env = dict(session.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(data_dir, "no-bus"))
        result = post(program, data_dir, [{"title": "a"}, {"title": "b"}], env)
        lines = result.stderr.splitlines()
        if result.returncode != 0 or len(lines) != 2 or not all(l.startswith("notification: not shown: ") for l in lines):
            fail("without a bus: %d %r" % (result.returncode, result.stderr))

    print("notification delivery check passed")


if __name__ == "__main__":
    main()
