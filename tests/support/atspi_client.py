"""Finding a window and its controls over AT-SPI, for the end-to-end tests."""

import time

import pyatspi


def refresh(acc):
    """Drops the client's cached view of `acc` so that it is read anew."""
    try:
        acc.clear_cache()
    except Exception:
        pass


def automation_id(acc):
    # The automation id is the last line of the accessible description.
    return (acc.description or "").split("\n")[-1]


def find_window(pid, deadline, min_children):
    """The window of process `pid` once it lists at least `min_children`
    controls; None when the deadline (time.monotonic()) passes first."""
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            refresh(app)
            for j in range(app.childCount):
                win = app.getChildAtIndex(j)
                if win is not None and win.childCount >= min_children:
                    return win
        time.sleep(0.2)
    return None
