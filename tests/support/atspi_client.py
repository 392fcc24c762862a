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


class EventLog:
    """Records the AT-SPI events of the given types (for example "focus:",
    "object:state-changed:selected") from the moment it is made. Register it
    before the program under test starts, so the program's bridge finds the
    listeners when it comes up. Events arrive while `wait` pumps the main
    context."""

    def __init__(self, types):
        from gi.repository import GLib

        self._context = GLib.MainContext.default()
        self.events = []
        for t in types:
            pyatspi.Registry.registerEventListener(self._record, t)

    def _record(self, event):
        source = event.source
        try:
            name = source.name if source is not None else None
            cid = automation_id(source) if source is not None else ""
        except Exception:
            name, cid = None, ""
        self.events.append((event.type, cid, name, event.detail1))

    def pump(self):
        while self._context.pending():
            self._context.iteration(False)

    def wait(self, pred, deadline, start=0):
        """The first event from index `start` on that satisfies `pred`
        (type, id, name, detail1), or None once `deadline` passes."""
        seen = start
        while True:
            self.pump()
            while seen < len(self.events):
                if pred(self.events[seen]):
                    return self.events[seen]
                seen += 1
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.01)
