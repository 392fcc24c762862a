"""Reads the probe window through AT-SPI and presses its button.

Usage: atspi_probe.py PID. Exits 0 when every check holds.
"""
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from atspi_client import automation_id, find_window, refresh  # noqa: E402

PID = int(sys.argv[1])
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def controls(win):
    refresh(win)
    out = {}
    for i in range(win.childCount):
        c = win.getChildAtIndex(i)
        if c is not None:
            refresh(c)
            out[automation_id(c)] = c
    return out


def wait_for(pred, deadline):
    while time.monotonic() < deadline:
        if pred():
            return True
        time.sleep(0.1)
    return False


def main():
    deadline = time.monotonic() + 40
    win = find_window(PID, deadline, 4)
    if not check(win is not None, "the window with its controls never appeared on the AT-SPI bus"):
        return
    check(win.name == "A11y Probe", "window name is %r" % win.name)
    # The application's description of its window, its id on the last line.
    check(win.description == "Presses counted\ntest.root", "window description is %r" % win.description)
    ctl = controls(win)
    print("controls:", {k: (v.getRoleName(), v.name) for k, v in ctl.items()})

    expected = {
        "test.press": ("push button", "Press me"),
        "test.name": (None, "Name"),
        "test.item:first file.txt": ("list item", "Open first file.txt"),
        "test.status": (None, "pressed 0 times"),
        "test.secret": ("password text", "Token"),
    }
    for cid, (role, name) in expected.items():
        if not check(cid in ctl, "no control with automation id %s" % cid):
            continue
        acc = ctl[cid]
        if role:
            check(acc.getRoleName() == role, "%s has role %s" % (cid, acc.getRoleName()))
        check(acc.name == name, "%s is named %r" % (cid, acc.name))
    if failures:
        return

    check(ctl["test.item:first file.txt"].getState().contains(pyatspi.STATE_SELECTED),
          "the list item is not selected")
    check(ctl["test.name"].getState().contains(pyatspi.STATE_EDITABLE), "the input is not editable")
    # A password field: its text is never exposed.
    secret = ctl["test.secret"]
    exposed = [secret.name, secret.description]
    try:
        exposed.append(secret.queryValue().currentValue)
    except NotImplementedError:
        pass
    try:
        text = secret.queryText()
        exposed.append(text.getText(0, -1))
    except NotImplementedError:
        pass
    check(not any("hunter2" in str(e) for e in exposed), "the password field exposes its text")

    # Bounds in screen coordinates: the button is 120 x 32 inside the window.
    win_box = win.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    box = ctl["test.press"].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print("window", (win_box.x, win_box.y, win_box.width, win_box.height),
          "button", (box.x, box.y, box.width, box.height))
    check(abs(box.width - 120) <= 1 and abs(box.height - 32) <= 1, "button size %dx%d" % (box.width, box.height))
    check(box.x >= win_box.x and box.y >= win_box.y, "button lies outside the window")

    # Press the button through its action.
    action = ctl["test.press"].queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    print("button actions:", names)
    if check("Press" in names or "press" in names, "the button offers no press action"):
        action.doAction(names.index("Press") if "Press" in names else names.index("press"))
        check(wait_for(lambda: controls(win).get("test.status") is not None and
                       controls(win)["test.status"].name == "pressed 1 times", time.monotonic() + 10),
              "the status did not change after pressing")

    # Focus the text input through its action.
    action = ctl["test.name"].queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    focus = [n for n in names if n.lower() == "setfocus"]
    if check(focus, "the input offers no focus action (%s)" % names):
        action.doAction(names.index(focus[0]))
        check(wait_for(lambda: controls(win)["test.name"].getState().contains(pyatspi.STATE_FOCUSED),
                       time.monotonic() + 10),
              "the input did not take the focus")


main()
if failures:
    print("FAILED:")
    for f in failures:
        print("  -", f)
    sys.exit(1)
print("ok")
