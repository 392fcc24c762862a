"""Drives a running window through `git-client --remote-control` and checks
every step with git; then reads the same controls through AT-SPI.

Usage: drive_session.py BIN REPO WORK PID SERVED_HEAD. Exits 0 when every
check holds.
"""
import json
import os
import struct
import subprocess
import sys
import time

BIN, REPO, WORK, PID, SERVED_HEAD = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return cond


def remote(request, window=True):
    """One request through the client: (exit status, answer or None, stderr)."""
    text = request if isinstance(request, str) else json.dumps(request)
    args = [BIN, "--remote-control", text]
    if window:
        args += ["--window", str(PID)]
    p = subprocess.run(args, capture_output=True, text=True, timeout=120)
    answer = None
    if p.stdout.strip():
        answer = json.loads(p.stdout)
        check(p.stdout.count("\n") == 1, "answer is one line: %r" % p.stdout[:200])
    return p.returncode, answer, p.stderr


def ok(request):
    status, answer, err = remote(request)
    check(status == 0 and answer is not None and answer.get("ok") is True,
          "%s answered %s (status %d, %s)" % (request, answer, status, err.strip()))
    return answer or {}


def git(*args):
    return subprocess.run(["git", "-C", REPO] + list(args), capture_output=True, text=True,
                          check=True).stdout


def hexname(name):
    return name.encode().hex()


def flat(controls):
    for c in controls:
        yield c
        yield from flat(c.get("children", []))


def controls():
    return {c["id"]: c for c in flat(ok("controls").get("controls", [])) if c["id"]}


def wait_for_controls(pred, what, tries=50):
    for _ in range(tries):
        ctl = controls()
        if pred(ctl):
            return ctl
        time.sleep(0.1)
    check(False, what)
    return controls()


def session():
    ctl = controls()
    print("controls at start:", sorted(ctl), flush=True)
    check("git.change.open:Unstaged:a.txt" in ctl, "a.txt is listed as unstaged")
    check("git.change.Stage:Untracked:b.txt" in ctl, "b.txt is listed as untracked")
    check(ctl.get("git.screen.changes", {}).get("selected") is True, "the Changes tab is selected")

    # Stage the first hunk of a.txt through its button.
    ok({"request": "activate", "id": "git.change.open:Unstaged:a.txt"})
    ctl = wait_for_controls(lambda c: "git.hunk:1:Toggle" in c, "a.txt shows two hunk buttons")
    ok({"request": "activate", "id": "git.hunk:0:Toggle"})
    staged = git("diff", "--cached", "--", "a.txt")
    unstaged = git("diff", "--", "a.txt")
    check("+line 2 changed" in staged and "line 19 changed" not in staged,
          "only the first hunk is staged:\n" + staged)
    check("+line 19 changed" in unstaged and "line 2 changed" not in unstaged,
          "the second hunk stays unstaged:\n" + unstaged)

    # Stage b.txt through its resource action, as --invoke does.
    tree = ok("resources").get("resources") or {}
    root_id = tree.get("id", "")
    check(root_id.startswith("git_client.repo:"), "the root resource is the repository: %r" % root_id)
    ok({"request": "invoke", "id": "git_client.diff:untracked:" + hexname("b.txt"), "action": "stage"})
    status = git("status", "--porcelain=v2")
    check(any(l.startswith("1 A.") and l.endswith(" b.txt") for l in status.splitlines()),
          "b.txt is staged as added:\n" + status)

    # Commit with a message of two lines.
    done = ok({"request": "invoke", "id": root_id, "action": "commit",
               "text": "Stage through the endpoint\n\nOne hunk and a new file."})
    check(done.get("state") == "completed", "the commit completed: %s" % done)
    check(git("log", "-1", "--format=%B").strip() ==
          "Stage through the endpoint\n\nOne hunk and a new file.", "the commit message")
    files = git("show", "--name-only", "--format=", "HEAD").split()
    check(sorted(files) == ["a.txt", "b.txt"], "the commit holds a.txt and b.txt: %s" % files)
    check(git("diff", "--cached") == "", "nothing is left staged")
    check("+line 19 changed" in git("diff"), "the second hunk is still a working change")
    head = git("rev-parse", "HEAD").strip()

    # A branch.
    ok({"request": "invoke", "id": root_id, "action": "create-branch", "text": "feature/endpoint"})
    check(git("branch", "--list", "feature/endpoint").strip() != "", "the branch exists")

    # The History tab, through its control.
    ok({"request": "activate", "id": "git.screen.history"})
    ctl = wait_for_controls(lambda c: c.get("git.screen.history", {}).get("selected") is True,
                            "the History tab is selected after activating it")
    check("git.commit:" + head in ctl, "the new commit is listed in the history")

    # A screenshot of the current frame.
    shot = os.path.join(WORK, "window.png")
    ok({"request": "screenshot", "path": shot})
    with open(shot, "rb") as f:
        header = f.read(24)
    check(header[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is a PNG file")
    width, height = struct.unpack(">II", header[16:24])
    check((width, height) == (1280, 800), "the screenshot has the window's size: %dx%d" % (width, height))

    # Refusals: answered, and the window keeps serving.
    status, answer, _ = remote({"request": "screenshot", "path": "relative.png"})
    check(status == 1 and answer and answer["ok"] is False and "absolute" in answer["error"],
          "a relative screenshot path is refused: %s" % answer)
    status, answer, _ = remote({"request": "launch-missiles"})
    check(status == 1 and answer and answer["error"].startswith("unknown request"),
          "an unknown request is refused: %s" % answer)
    # A request over the line limit (too long for a command line: straight to
    # the socket), followed by one more on the same connection.
    import socket
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "so.pexa.git-client", "%d.sock" % PID)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(60)
        s.connect(path)
        s.sendall(b'{"request":"invoke","id":"' + b"x" * (2 << 20) + b'"}\n{"request":"controls"}\n')
        s.shutdown(socket.SHUT_WR)
        received = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            received += chunk
    lines = received.decode().splitlines()
    check(len(lines) == 2, "two answers on the connection: %d" % len(lines))
    if len(lines) == 2:
        first, second = json.loads(lines[0]), json.loads(lines[1])
        check(first == {"ok": False, "error": "the request is longer than 1048576 bytes"},
              "the oversized request is refused: %s" % first)
        check(second.get("ok") is True and "controls" in second, "the next request is answered")
    status, answer, err = remote("{not json")
    check(status == 2 and answer is None and "neither a JSON object" in err,
          "a request that is no JSON is a command-line error (%d, %s)" % (status, err.strip()))
    status, answer, _ = remote("controls", window=False)
    check(status == 0, "the newest window answers without --window")

    # Fetch from the HTTP server: answered at once, then polled to its end.
    started = ok({"request": "invoke", "id": "git_client.remote:" + hexname("origin"), "action": "fetch"})
    state = started.get("state")
    if state == "running":
        invocation = started.get("invocation", "")
        check(len(invocation) == 32, "a running fetch names its invocation: %s" % started)
        for _ in range(300):
            status, answer, _ = remote({"request": "poll", "invocation": invocation})
            state = answer.get("state") if answer else None
            if state != "running":
                break
            time.sleep(0.1)
    print("fetch started as", started.get("state"), "ended as", state, flush=True)
    check(state == "completed", "the fetch completed (last state %s)" % state)
    fetched = git("rev-parse", "--verify", "-q", "refs/remotes/origin/main").strip()
    check(fetched == SERVED_HEAD, "origin/main is the served head: %s vs %s" % (fetched, SERVED_HEAD))


# --- AT-SPI: the same controls, read by an assistive technology client ---

ATSPI_ROLES = {"button": "push button", "list_item": "list item", "tab": "page tab"}


def atspi_check():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
    from atspi_client import automation_id, find_window, refresh

    def read(win):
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
                    out[cid] = (c.getRoleName(), c.name)
                walk(c)

        walk(win)
        return out

    win = find_window(PID, time.monotonic() + 40, 5)
    if not check(win is not None, "the window never appeared on the AT-SPI bus"):
        return
    check(win.name == "Git Client", "the window is named %r" % win.name)
    # The bridge republishes after frames: wait until both views agree.
    for _ in range(50):
        expected = controls()
        seen = read(win)
        missing = [cid for cid, c in expected.items()
                   if seen.get(cid, (None, None))[1] != c["name"]]
        if not missing:
            break
        time.sleep(0.2)
    check(not missing, "controls missing or misnamed on AT-SPI: %s" % missing[:10])
    check(any(cid.startswith("git.commit:") for cid in seen), "commit rows are on AT-SPI too")
    for cid, c in expected.items():
        role = ATSPI_ROLES.get(c["role"])
        if role and cid in seen:
            check(seen[cid][0] == role, "%s has the AT-SPI role %s, not %s" % (cid, role, seen[cid][0]))


session()
if not failures:
    atspi_check()
if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("ok")
