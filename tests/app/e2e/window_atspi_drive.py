"""Clicks through the real window by automation id over AT-SPI and checks
every step with git.

Usage: window_atspi_drive.py PID REPO. Exits 0 when every step holds.
"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import atspi_client  # noqa: E402
from atspi_client import automation_id, refresh  # noqa: E402

PID = int(sys.argv[1])
REPO = sys.argv[2]
DEADLINE = time.monotonic() + 50


class Failed(Exception):
    pass


def git(*args):
    return subprocess.run(["git", "-C", REPO, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def find_window():
    win = atspi_client.find_window(PID, DEADLINE, 1)
    if win is None:
        raise Failed("the window never appeared on the AT-SPI bus")
    return win


def controls(win):
    """Every control of the window by automation id, group children included."""
    out = {}

    def walk(acc):
        refresh(acc)
        for i in range(acc.childCount):
            c = acc.getChildAtIndex(i)
            if c is None:
                continue
            refresh(c)
            cid = automation_id(c)
            if cid:
                out[cid] = c
            walk(c)

    walk(win)
    return out


def wait_for(what, pred, seconds=10):
    end = min(time.monotonic() + seconds, DEADLINE)
    while time.monotonic() < end:
        try:
            if pred():
                return
        except Exception:
            pass
        time.sleep(0.1)
    raise Failed("timed out waiting until " + what)


def act(win, cid, action_name):
    found = {}

    def present():
        found.update(controls(win))
        return cid in found

    wait_for(cid + " is shown", present)
    action = found[cid].queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    wanted = [i for i, n in enumerate(names) if n.lower() == action_name.lower()]
    if not wanted:
        raise Failed("%s offers no %s action (%s)" % (cid, action_name, names))
    action.doAction(wanted[0])


def press(win, cid):
    act(win, cid, "press")


def type_text(win, cid, text):
    """Focuses a text input through its action, then types on the keyboard."""
    act(win, cid, "setfocus")
    wait_for(cid + " has the focus",
             lambda: controls(win)[cid].getState().contains(pyatspi.STATE_FOCUSED))
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


def shown(win, cid):
    return cid in controls(win)


def main():
    win = find_window()
    print("window:", win.name)
    refresh(win)
    if win.description.split("\n")[0] != "Repository changes, history, branches and remotes":
        raise Failed("the window's description is %r" % win.description)
    wait_for("the change rows are listed", lambda: shown(win, "git.change.open:Unstaged:a.txt"), 20)
    print("controls:", sorted(controls(win)))

    # The three screens.
    head = git("rev-parse", "HEAD")
    press(win, "git.screen.history")
    wait_for("the history lists HEAD", lambda: shown(win, "git.commit:" + head))
    press(win, "git.screen.branches")
    wait_for("the branches screen shows", lambda: shown(win, "git.remote.fetch"))
    press(win, "git.screen.changes")
    wait_for("the changes screen shows", lambda: shown(win, "git.change.Stage:Unstaged:a.txt"))

    # Stage a file.
    press(win, "git.change.Stage:Unstaged:a.txt")
    wait_for("a.txt is listed as staged", lambda: shown(win, "git.change.open:Staged:a.txt"))
    if git("diff", "--cached", "--name-only") != "a.txt":
        raise Failed("git does not see a.txt staged: %r" % git("diff", "--cached", "--name-only"))

    # Commit it.
    message = "Commit through automation"
    type_text(win, "git.commit-message", message)
    # The keys travel through the X server; the commit button stays disabled
    # until they arrive.
    wait_for("the Commit button is enabled once a message is typed",
             lambda: controls(win)["git.changes.commit"].getState().contains(pyatspi.STATE_ENABLED))
    press(win, "git.changes.commit")
    wait_for("git has the commit", lambda: git("log", "-1", "--format=%s") == message)
    if git("status", "--porcelain", "--", "a.txt") != "":
        raise Failed("a.txt still has changes after the commit")
    new_head = git("rev-parse", "HEAD")
    wait_for("the history shows the new commit", lambda: shown(win, "git.commit:" + new_head))

    # Create a branch, then switch back.
    press(win, "git.screen.branches")
    wait_for("the branch input shows", lambda: shown(win, "git.new-branch-name"))
    type_text(win, "git.new-branch-name", "feature-x")
    wait_for("the Branch button is enabled once a name is typed",
             lambda: controls(win)["git.create-branch"].getState().contains(pyatspi.STATE_ENABLED))
    press(win, "git.create-branch")
    wait_for("HEAD is on feature-x", lambda: git("rev-parse", "--abbrev-ref", "HEAD") == "feature-x")
    press(win, "git.branch.checkout:main")
    wait_for("HEAD is back on main", lambda: git("rev-parse", "--abbrev-ref", "HEAD") == "main")
    if git("rev-parse", "feature-x") != new_head:
        raise Failed("feature-x does not point at the new commit")
    print("ok")


try:
    main()
except Failed as e:
    print("FAILED:", e)
    sys.exit(1)
