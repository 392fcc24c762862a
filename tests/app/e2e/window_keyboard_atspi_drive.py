"""Drives the real window with the keyboard alone (keys synthesized through
AT-SPI, no pointer, no accessibility actions) while listening to what it
announces: stage a file, commit, move through the history, create a
branch, check out another one.
Every step is checked with git; every focus move must announce the control
reached and every selection move the row selected.

Usage: window_keyboard_atspi_drive.py PROGRAM REPO. Exits 0 when every step
holds. The program is started here, after the listeners are registered, so
its accessibility bridge sees them from the start.
"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import atspi_client  # noqa: E402
from atspi_client import automation_id, refresh  # noqa: E402

PROGRAM = sys.argv[1]
REPO = sys.argv[2]
DEADLINE = time.monotonic() + 60

TAB, DOWN, UP, RETURN, SPACE = 0xFF09, 0xFF54, 0xFF52, 0xFF0D, 0x20
CONTROL, SHIFT = 1 << 2, 1 << 0  # X modifier masks


class Failed(Exception):
    pass


def git(*args):
    return subprocess.run(["git", "-C", REPO, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def within(seconds):
    return min(time.monotonic() + seconds, DEADLINE)


def wait_for(what, pred, seconds=10):
    end = within(seconds)
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(0.05)
    raise Failed("timed out waiting until " + what)


def key(sym, mods=0):
    """One key, as a keyboard would send it; modifiers are held (locked)
    around it."""
    if mods:
        pyatspi.Registry.generateKeyboardEvent(mods, None, pyatspi.KEY_LOCKMODIFIERS)
    pyatspi.Registry.generateKeyboardEvent(sym, None, pyatspi.KEY_SYM)
    if mods:
        pyatspi.Registry.generateKeyboardEvent(mods, None, pyatspi.KEY_UNLOCKMODIFIERS)


def type_text(text):
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


class Window:
    def __init__(self, log, win):
        self.log = log
        self.win = win
        self.announced = []  # (id, name) of every focus move, in order

    def control(self, cid):
        """The control with automation id `cid`, or None."""
        def walk(acc):
            refresh(acc)
            for i in range(acc.childCount):
                c = acc.getChildAtIndex(i)
                if c is None:
                    continue
                refresh(c)
                if automation_id(c) == cid:
                    return c
                found = walk(c)
                if found is not None:
                    return found
            return None

        return walk(self.win)

    def press(self, sym, mods=0, what="the key"):
        """Sends a key and returns the focus event it caused (None if none
        came within a second)."""
        start = len(self.log.events)
        key(sym, mods)
        ev = self.log.wait(lambda e: e[0].startswith("focus:"), within(1), start)
        if ev is not None:
            self.announce(ev)
        return ev

    def announce(self, ev):
        _, cid, name, _ = ev
        if not name:
            raise Failed("the focus move to %r announced no name" % cid)
        self.announced.append((cid, name))

    def tab_to(self, pred, what, limit=80):
        """Tabs until the focus lands on a control whose id satisfies `pred`;
        every Tab must announce the control it reaches."""
        for _ in range(limit):
            start = len(self.log.events)
            key(TAB)
            ev = self.log.wait(lambda e: e[0].startswith("focus:"), within(5), start)
            if ev is None:
                raise Failed("Tab announced no focus on the way to " + what)
            self.announce(ev)
            if pred(ev[1]):
                return ev
        raise Failed("Tab never reached " + what)

    def expect_focused(self, cid, name=None):
        acc = self.control(cid)
        if acc is None:
            raise Failed("no control " + cid)
        if not acc.getState().contains(pyatspi.STATE_FOCUSED):
            raise Failed(cid + " does not report the focused state")
        if name is not None and acc.name != name:
            raise Failed("%s is named %r, not %r" % (cid, acc.name, name))


def start_program(log):
    env = dict(os.environ, GIT_CLIENT_REPO=REPO, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_QPA_PLATFORM="xcb")
    work = os.path.dirname(REPO)
    app = subprocess.Popen([PROGRAM], env=env, stdout=open(os.path.join(work, "app.out"), "w"),
                           stderr=open(os.path.join(work, "app.err"), "w"))
    win = atspi_client.find_window(app.pid, within(20), 1)
    if win is None:
        raise Failed("the window never appeared on the AT-SPI bus")
    return app, Window(log, win)


def main(log, w):
    # The window takes the keyboard when it shows (no window manager here).
    wait_for("the window is active", lambda: w.win.getState().contains(pyatspi.STATE_ACTIVE))
    wait_for("the change rows are listed",
             lambda: w.control("git.change.open:Unstaged:b.txt") is not None)

    # Changes: Tab to the first row, arrow down to the second; the selection
    # move announces the row (selected, and the keyboard focus with it).
    first = "git.change.open:Unstaged:a.txt"
    second = "git.change.open:Unstaged:b.txt"
    w.tab_to(lambda cid: cid == first, "the first change row")
    w.expect_focused(first, "Open a.txt diff, M")
    # Shift+Tab goes back to the control before, Tab returns.
    before = w.announced[-2]
    if w.press(TAB, SHIFT) is None or w.announced[-1] != before:
        raise Failed("Shift+Tab did not go back to %r: %r" % (before, w.announced[-1]))
    if w.press(TAB) is None or w.announced[-1][0] != first:
        raise Failed("Tab did not return to the first row")
    start = len(log.events)
    key(DOWN)
    sel = log.wait(lambda e: e[0] == "object:state-changed:selected" and e[1] == second and e[3] == 1,
                   within(5), start)
    if sel is None:
        raise Failed("the arrow moved no announced selection to b.txt: %r" % log.events[start:])
    focus = log.wait(lambda e: e[0].startswith("focus:") and e[1] == second, within(5), start)
    if focus is None:
        raise Failed("the keyboard focus did not follow the selection to b.txt")
    w.announce(focus)
    row = w.control(second)
    if not (row.getState().contains(pyatspi.STATE_SELECTED) and
            row.getState().contains(pyatspi.STATE_FOCUSED)):
        raise Failed("the b.txt row is not both selected and focused")
    if sel[2] != "Open b.txt diff, M" or focus[2] != sel[2]:
        raise Failed("the selected row announced %r, its focus %r" % (sel[2], focus[2]))

    # Ctrl+S stages the selected file.
    key(ord("s"), CONTROL)
    wait_for("git sees b.txt staged", lambda: git("diff", "--cached", "--name-only") == "b.txt")
    status = git("status", "--porcelain=v2").splitlines()
    if sorted(status) != ["1 .M N... 100644 100644 100644 %s %s a.txt" % (
            git("rev-parse", "HEAD:a.txt"), git("rev-parse", "HEAD:a.txt")),
                          "1 M. N... 100644 100644 100644 %s %s b.txt" % (
            git("rev-parse", "HEAD:b.txt"), git("rev-parse", ":b.txt"))]:
        raise Failed("git status after staging: %r" % status)

    # The message field, reached with Tab; Ctrl+Enter commits.
    w.tab_to(lambda cid: cid == "git.commit-message", "the commit message")
    w.expect_focused("git.commit-message", "Commit message")
    message = "Commit by keyboard"
    type_text(message)
    wait_for("the Commit button is enabled once the message arrived",
             lambda: w.control("git.changes.commit").getState().contains(pyatspi.STATE_ENABLED))
    key(RETURN, CONTROL)
    wait_for("git has the commit", lambda: git("log", "-1", "--format=%s") == message)
    if git("diff", "HEAD", "--name-only") != "a.txt":
        raise Failed("after the commit git sees %r changed" % git("diff", "HEAD", "--name-only"))

    # Ctrl+2: the history. Tab enters the list on its selected row (the new
    # commit); Down selects the one before it, and says which.
    new_head, base = git("rev-parse", "HEAD"), git("rev-parse", "HEAD~1")
    key(ord("2"), CONTROL)
    wait_for("the history lists the new commit", lambda: w.control("git.commit:" + new_head) is not None)
    w.tab_to(lambda cid: cid.startswith("git.commit:"), "the history list")
    if w.announced[-1][0] != "git.commit:" + new_head:
        raise Failed("Tab entered the history on %s, not the selected commit" % w.announced[-1][0])
    start = len(log.events)
    key(DOWN)
    sel = log.wait(lambda e: e[0] == "object:state-changed:selected" and e[3] == 1, within(5), start)
    if sel is None or sel[1] != "git.commit:" + base or not sel[2].startswith("Initial commit by "):
        raise Failed("Down announced no selection of the first commit: %r" % log.events[start:])
    focus = log.wait(lambda e: e[0].startswith("focus:"), within(5), start)
    if focus is None or focus[1] != sel[1]:
        raise Failed("the keyboard focus did not follow the history's selection")
    w.announce(focus)

    # Ctrl+3: the branches screen. Tab to the new branch's name, type, Enter.
    key(ord("3"), CONTROL)
    wait_for("the branches screen shows", lambda: w.control("git.new-branch-name") is not None)
    w.tab_to(lambda cid: cid == "git.new-branch-name", "the new branch's name")
    w.expect_focused("git.new-branch-name", "New branch name")
    type_text("feature-x")
    wait_for("the Branch button is enabled once the name arrived",
             lambda: w.control("git.create-branch").getState().contains(pyatspi.STATE_ENABLED))
    key(RETURN)
    wait_for("HEAD is on feature-x", lambda: git("branch", "--show-current") == "feature-x")
    if git("rev-parse", "feature-x") != git("rev-parse", "main"):
        raise Failed("feature-x does not start at main's commit")

    # Check out main: Tab into the branch rows (alpha's comes first), Down
    # to main's, Space.
    target = "git.branch.checkout:main"
    first = w.tab_to(lambda cid: cid.startswith("git.branch.checkout:"), "the branch rows")
    if first[1] != "git.branch.checkout:alpha":
        raise Failed("the first branch row reached is %s" % first[1])
    if w.press(DOWN) is None or w.announced[-1] != (target, "Check out main"):
        raise Failed("Down did not move to main's row: %r" % w.announced[-3:])
    w.expect_focused(target)
    key(SPACE)
    wait_for("HEAD is back on main", lambda: git("branch", "--show-current") == "main")
    if git("status", "--porcelain=v2") != "1 .M N... 100644 100644 100644 %s %s a.txt" % (
            git("rev-parse", "HEAD:a.txt"), git("rev-parse", "HEAD:a.txt")):
        raise Failed("the checkout lost the unstaged change: %r" % git("status", "--porcelain=v2"))
    print("announced:", w.announced)
    print("ok")


def run():
    log = atspi_client.EventLog(["focus:", "object:state-changed:focused",
                                 "object:state-changed:selected"])
    app = None
    try:
        app, w = start_program(log)
        main(log, w)
        return 0
    except Failed as e:
        print("FAILED:", e)
        return 1
    finally:
        if app is not None:
            app.terminate()
            try:
                app.wait(5)
            except subprocess.TimeoutExpired:
                app.kill()


sys.exit(run())
