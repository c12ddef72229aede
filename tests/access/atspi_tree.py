#!/usr/bin/env python3
"""The program's windows as an assistive technology sees them.

Starts a private Xvfb, runs itself again under dbus-run-session (a session bus of
its own, on which the accessibility bus is started when the program asks for it),
and there runs the program on a copy of the example database under a script that
drops one table on 'Drop', selects another in 'Drag', waits for the viewer that
this script opens through AT-SPI, drops the selected table and waits for its
viewer too. Meanwhile the script reads the program's tree with pyatspi: the
frames, the records of 'Drag' by their whole labels and its selection; it opens
the dropped record with its "activate" action and reads the viewer's lines, sees
the second record arrive (as an event and as a child) and opens it, and hears the
announcements of a drag the script starts with Shift+F10 and cancels with Esc.

Then the program runs once more without any bus: its trace must say that nothing
was built. Exit status 77 means skipped.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

DRAG = "'Drag' Container"
DROP = "'Drop' Container"
FIRST = "dbase_1:Customers"
SECOND = "dbase_2:Prices:2026"

PROGRAM_SCRIPT = f'''
drag "{DRAG}" "{FIRST}" "{DROP}"
waitrecords "{DROP}" 1 60000
select "{DRAG}" "{SECOND}"
waitwindow "{FIRST}" 120000
drag "{DRAG}" "{SECOND}" "{DROP}"
waitrecords "{DROP}" 2 60000
waitwindow "{SECOND}" 120000
key "{DRAG}" Shift+F10
key "{DRAG}" Escape
'''


def skip(why):
    print(f"SKIPPED: {why}")
    sys.exit(77)


def fail(why):
    print(f"FAILED: {why}")
    sys.exit(1)


def wait_for(what, probe, seconds=60):
    """Polls probe() until it gives something true, at most `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        pump()
        try:
            value = probe()
        except Exception:  # the tree changes under us: ask again
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"timed out waiting for {what}")
        time.sleep(0.05)


def pump():
    from gi.repository import GLib
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def describe(acc, depth=0, out=None, most_children=8):
    """The tree below acc, one line per accessible: role, name, states that matter."""
    import pyatspi
    out = [] if out is None else out
    states = acc.getState()
    marks = [n for n, s in (("selected", pyatspi.STATE_SELECTED),
                            ("focused", pyatspi.STATE_FOCUSED),
                            ("active", pyatspi.STATE_ACTIVE)) if states.contains(s)]
    line = "  " * depth + f"{acc.getRoleName()} \"{acc.name}\""
    if marks:
        line += " [" + " ".join(marks) + "]"
    n = acc.childCount
    out.append(line)
    for i in range(min(n, most_children)):
        describe(acc.getChildAtIndex(i), depth + 1, out, most_children)
    if n > most_children:
        out.append("  " * (depth + 1) + f"... {n - most_children} more")
    return out


def child_named(acc, name, role=None):
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        if c is not None and c.name == name and (role is None or c.getRoleName() == role):
            return c
    return None


def find_app():
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == "vorlante":
            return a
    return None


def client_of(app, frame_name):
    frame = child_named(app, frame_name, "frame")
    return frame.getChildAtIndex(0) if frame is not None and frame.childCount else None


def labels(acc):
    return [acc.getChildAtIndex(i).name for i in range(acc.childCount)]


def selection(acc):
    sel = acc.querySelection()
    return sorted(sel.getSelectedChild(i).name for i in range(sel.nSelectedChildren))


def activate(acc):
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "activate" not in names:
        fail(f"{acc.name!r} has no activate action: {names}")
    action.doAction(names.index("activate"))


def inspect(program, work):
    """Runs inside the private session bus."""
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        skip("python3-pyatspi is not installed")
    import pyatspi

    added = []
    said = []

    def on_children(event):
        if event.type.startswith("object:children-changed:add") and event.any_data is not None:
            added.append(event.any_data.name)

    def on_announcement(event):
        said.append(str(event.any_data))

    pyatspi.Registry.registerEventListener(on_children, "object:children-changed")
    pyatspi.Registry.registerEventListener(on_announcement, "object:announcement")

    script = os.path.join(work, "script.txt")
    with open(script, "w") as f:
        f.write(PROGRAM_SCRIPT)
    env = dict(os.environ, PM_SCRIPT=script, PM_TRANSCRIPT=os.path.join(work, "out.txt"),
               PM_TRACE="access")
    proc = subprocess.Popen([program], cwd=work, env=env, stderr=subprocess.PIPE, text=True)
    try:
        app = wait_for("the application vorlante on the desktop", find_app)
        wait_for("both frames", lambda: child_named(app, DRAG, "frame") and
                 child_named(app, DROP, "frame"))
        drag = client_of(app, DRAG)
        want = ["dbase_1:Customers", "dbase_1:Orders", "dbase_2:Stock", SECOND,
                "dbase_3:Suppliers"]
        if drag.getRoleName() != "layered pane":
            fail(f"the client of {DRAG} is a {drag.getRoleName()}")
        wait_for(f"the records of {DRAG}: {want}", lambda: labels(drag) == want)
        for i in range(drag.childCount):
            role = drag.getChildAtIndex(i).getRoleName()
            if role != "icon":
                fail(f"record {i} of {DRAG} is a {role}")
        wait_for(f"{SECOND} selected in {DRAG}", lambda: selection(drag) == [SECOND])
        drop = wait_for(f"a record in {DROP}",
                        lambda: (lambda c: c if c is not None and c.childCount == 1 else None)(
                            client_of(app, DROP)))
        before = "\n".join(describe(app))
        if drop.getChildAtIndex(0).name != FIRST:
            fail(f"the record in {DROP} is {drop.getChildAtIndex(0).name!r}")
        activate(drop.getChildAtIndex(0))
        viewer = wait_for(f"the viewer of {FIRST}", lambda: client_of(app, FIRST))
        if viewer.getRoleName() != "list":
            fail(f"the viewer's client is a {viewer.getRoleName()}")
        lines = wait_for("the viewer's lines", lambda: viewer.childCount)
        first_lines = [viewer.getChildAtIndex(i).name for i in range(min(lines, 3))]
        if not all(first_lines) or viewer.getChildAtIndex(0).getRoleName() != "list item":
            fail(f"the viewer's lines: {first_lines}")
        wait_for(f"{SECOND} dropped on {DROP}", lambda: labels(drop) == [FIRST, SECOND])
        wait_for(f"the event of {SECOND} added", lambda: SECOND in added)
        after = "\n".join(describe(app))
        activate(drop.getChildAtIndex(1))
        # The script then drags the selected table by keys and cancels it: a listener
        # hears where the drag is and that it ended.
        wait_for("the keyboard drag announced",
                 lambda: any(s.startswith("Dragging 1 item.") for s in said) and
                 "Drag ended" in said)
        wait_for("the program's end", lambda: proc.poll() is not None, seconds=120)
    except SystemExit:
        if proc.poll() is None:
            proc.kill()
        print("The program wrote:", proc.communicate()[1])
        raise
    finally:
        if proc.poll() is None:
            proc.kill()
        err = proc.communicate()[1] if proc.stderr and not proc.stderr.closed else ""
    if proc.returncode != 0:
        fail(f"the program ended with {proc.returncode}: {err}")
    print("The tree with one table dropped:")
    print(before)
    print(f"The viewer's first lines: {first_lines}")
    print("The tree after the second drop:")
    print(after)
    print("Announced:", " / ".join(said))


def without_bus(program, work, display):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "PM_DISPLAY")}
    env["DISPLAY"] = display
    env["XDG_RUNTIME_DIR"] = work  # no session bus socket there
    env["PM_TRACE"] = "access"
    script = os.path.join(work, "plain.txt")
    with open(script, "w") as f:
        f.write(f'records "{DRAG}"\n')
    env["PM_SCRIPT"] = script
    r = subprocess.run([program], cwd=work, env=env, capture_output=True, text=True, timeout=120)
    if r.returncode != 0 or "nothing is built" not in r.stderr or \
            "no accessible was made" not in r.stderr:
        fail(f"without a bus: status {r.returncode}, trace: {r.stderr}")
    print("Without a bus:", " / ".join(l for l in r.stderr.splitlines() if "[access]" in l))


def main():
    program, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if len(sys.argv) > 3 and sys.argv[3] == "--inside":
        inspect(program, sys.argv[4])
        return
    for tool in ("Xvfb", "dbus-run-session"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    if subprocess.run([sys.executable, "-c", "import pyatspi"], capture_output=True).returncode:
        skip("python3-pyatspi is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        work = os.path.join(tmp, "db")
        shutil.copytree(examples, work)
        r, w = os.pipe()
        # -noreset: the server would otherwise start over whenever its last client
        # went (the accessibility registry's first look), refusing whoever connects
        # meanwhile.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(w,),
                                stderr=subprocess.DEVNULL)
        os.close(w)
        try:
            display = os.read(r, 64).decode().strip()
            os.close(r)
            if not display:
                skip("Xvfb did not start")
            env = dict(os.environ, DISPLAY=":" + display, XDG_RUNTIME_DIR=tmp)
            env.pop("PM_DISPLAY", None)
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            env.pop("AT_SPI_BUS_ADDRESS", None)
            env["GTK_MODULES"] = ""
            inside = subprocess.run(["dbus-run-session", "--", sys.executable, __file__, program,
                                     examples, "--inside", work], env=env, timeout=280)
            if inside.returncode != 0:
                sys.exit(inside.returncode)
            for f in os.listdir(work):
                if f.startswith("TEMP."):
                    fail(f"the program left {f}")
            nobus = os.path.join(tmp, "nobus")
            shutil.copytree(examples, nobus)
            without_bus(program, nobus, env["DISPLAY"])
        finally:
            xvfb.kill()
            xvfb.wait()


if __name__ == "__main__":
    main()
