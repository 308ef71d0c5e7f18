#!/usr/bin/python3
"""The program as a screen reader hears it: the program runs on the test's display with its
accessibility bridge on, and a real accessibility client reads its window over AT-SPI on the
test's own session bus. Every button, the search box, the song list, the three panes and the
player's controls must have a role and a name, and a link the keyboard reaches in a pane must be
reported as that pane's focused selection.

Usage: accessibility_test.py PLAYER VLMDB VLM_SERVER SAMPLE_DIR
Run it inside a session bus of its own, as the test command does:
dbus-run-session -- accessibility_test.py ...
It starts its own virtual display on a display number the X server picks itself, so that tests
running beside it cannot take the same one.
"""
import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

PATIENCE = 60.0
# A call into the program that takes longer than this fails rather than hanging the test.
CALL_TIMEOUT_MS = 5000

# What each control is called, and the roles that may stand for its kind.
BUTTON_ROLES = {Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.PUSH_BUTTON_MENU}
# The panes are read-only rich text, which the toolkit presents as a label with a text interface.
PANE_ROLES = {Atspi.Role.TEXT, Atspi.Role.LABEL, Atspi.Role.DOCUMENT_TEXT,
              Atspi.Role.DOCUMENT_FRAME}
EXPECTED = [
    ("Search", BUTTON_ROLES),
    ("Show all songs", BUTTON_ROLES),
    ("About VLM", BUTTON_ROLES),
    ("Open the playing song", BUTTON_ROLES),
    ("Add the playing song to a playlist", BUTTON_ROLES),
    ("Back", BUTTON_ROLES),
    ("Forward", BUTTON_ROLES),
    ("First song of the playlist", BUTTON_ROLES),
    ("Previous song of the playlist", BUTTON_ROLES),
    ("Next song of the playlist", BUTTON_ROLES),
    ("Pause or resume", BUTTON_ROLES),
    ("Stop the player", BUTTON_ROLES),
    ("Present the verses", BUTTON_ROLES),
    ("Mute", BUTTON_ROLES | {Atspi.Role.CHECK_BOX}),
    ("Playback speed", BUTTON_ROLES),
    ("Repeat and shuffle", BUTTON_ROLES),
    ("Sleep timer", BUTTON_ROLES),
    ("Volume", {Atspi.Role.SLIDER}),
    ("Search songs", {Atspi.Role.ENTRY, Atspi.Role.TEXT}),
    ("Songs", {Atspi.Role.LIST, Atspi.Role.LIST_BOX, Atspi.Role.TABLE, Atspi.Role.TREE}),
    ("Song header", PANE_ROLES),
    ("Song page", PANE_ROLES),
    ("Playlists", PANE_ROLES),
]


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, test, patience=PATIENCE):
    end = time.monotonic() + patience
    while time.monotonic() < end:
        try:
            result = test()
        except gi.repository.GLib.Error:
            result = None
        if result:
            return result
        time.sleep(0.2)
    fail("waited %d s in vain for %s" % (patience, what))


def program_application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is not None and application.get_process_id() == pid:
            return application
    return None


def showing_objects(root):
    """Every object below root that is showing, depth first."""
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        states = node.get_state_set()
        if node is not root and not states.contains(Atspi.StateType.SHOWING):
            continue
        found.append(node)
        for i in range(node.get_child_count() - 1, -1, -1):
            stack.append(node.get_child_at_index(i))
    return found


def describe(node):
    return "%s %r" % (node.get_role_name(), node.get_name())


def check_names(objects):
    by_name = {}
    for node in objects:
        by_name.setdefault(node.get_name(), []).append(node)
    problems = []
    for name, roles in EXPECTED:
        nodes = by_name.get(name, [])
        if not any(node.get_role() in roles for node in nodes):
            problems.append("no %s named %r (found: %s)"
                            % ("/".join(sorted(r.value_nick for r in roles)), name,
                               ", ".join(describe(node) for node in nodes) or "none"))
    # Whatever a listener can press or type into says what it is.
    for node in objects:
        if node.get_role() in BUTTON_ROLES | {Atspi.Role.SLIDER, Atspi.Role.ENTRY,
                                              Atspi.Role.CHECK_BOX} \
                and not node.get_name():
            problems.append("a %s without a name" % node.get_role_name())
    if problems:
        fail("\n  ".join(["the window's controls are not all named:"] + problems))


def press(key):
    subprocess.run(["xdotool", "key", key], check=True, timeout=30)


def start_display(work):
    """A virtual display of the test's own; its number, as ":N", once it takes clients."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1920x1080x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stderr=subprocess.DEVNULL, cwd=work)
    os.close(write_end)
    with os.fdopen(read_end) as told:
        number = told.readline().strip()
    if not number:
        server.kill()
        fail("Xvfb did not start")
    return server, ":" + number


def selected_text(node):
    if Atspi.Text.get_n_selections(node) < 1:
        return ""
    selection = Atspi.Text.get_selection(node, 0)
    return Atspi.Text.get_text(node, selection.start_offset, selection.end_offset)


def give_keyboard_to(pid):
    """Without a window manager no window has the keyboard until it is given one."""
    windows = wait_for("the program's window on the display", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
        text=True).stdout.split(), 10)
    subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], check=True, timeout=30)


def check_focused_link(objects, pid):
    named = {node.get_name(): node for node in objects}
    search = named["Search songs"]
    header = named["Song header"]
    give_keyboard_to(pid)
    Atspi.Component.grab_focus(search)
    wait_for("the search box to have the keyboard",
             lambda: search.get_state_set().contains(Atspi.StateType.FOCUSED), 10)
    # Tab: the song list; Tab again: the header pane; once more: its first link.
    for _ in range(3):
        press("Tab")
    link = wait_for(
        "the header pane to report a focused link",
        lambda: header.get_state_set().contains(Atspi.StateType.FOCUSED) and selected_text(header),
        10)
    # A picture inside the link reads as the object replacement character.
    if not link.replace("\ufffc", "").strip():
        fail("the header pane's focused link has no text")
    print("the header pane reports its focused link %r" % link)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    player, vlmdb, server_program, sample = sys.argv[1:5]
    Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "programdata", "Velmora Player", "data")
        os.makedirs(data)
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        quiet = {"stdout": subprocess.DEVNULL, "check": True}
        subprocess.run([vlmdb, "pack", os.path.join(sample, "vm.txt"),
                        os.path.join(data, "vm.db")], **quiet)
        # The song on view has recordings, so its header has links.
        setup_text = os.path.join(work, "setup.txt")
        with open(setup_text, "w", encoding="utf-8") as setup:
            setup.write("<VlmSetup>\n<ViewSong>n0001</ViewSong>\n</VlmSetup>\n")
        subprocess.run([vlmdb, "pack", setup_text, os.path.join(data, "setup.db")], **quiet)
        display_server, display = start_display(work)
        os.environ["DISPLAY"] = display
        server = subprocess.Popen([server_program, "--port", "0", "--folder", sample],
                                  stdout=subprocess.PIPE, text=True)
        program = None
        try:
            address = server.stdout.readline().strip()
            if not address:
                fail("vlm-server told no address")
            subprocess.run([vlmdb, "setting", os.path.join(data, "setup.db"), "url", address],
                           **quiet)
            environment = dict(os.environ, PROGRAMDATA=os.path.join(work, "programdata"),
                               XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
            program = subprocess.Popen([player], env=environment)
            def started_application():
                if program.poll() is not None:
                    fail("the program ended with status %d before it showed" % program.returncode)
                return program_application(program.pid)

            application = wait_for("the program on the accessibility bus", started_application)
            window = wait_for(
                "the main window with its controls",
                lambda: next((frame for frame in
                              (application.get_child_at_index(i)
                               for i in range(application.get_child_count()))
                              if frame is not None
                              and any(node.get_name() == "Song header"
                                      for node in showing_objects(frame))), None))
            objects = showing_objects(window)
            check_names(objects)
            check_focused_link(objects, program.pid)
            print("every control has a role and a name; %d objects read" % len(objects))
        finally:
            if program is not None:
                program.terminate()
                try:
                    program.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    program.kill()
            server.terminate()
            server.wait(timeout=30)
            display_server.terminate()
            display_server.wait(timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main())
