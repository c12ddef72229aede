#!/usr/bin/env python3
"""Benchmark driver: the program against a baseline command, scenario by scenario.

Each scenario generates its data set once (in the work directory, /tmp by default),
then runs the built program headless (or on a private Xvfb: the x11-* scenarios)
under an automation script and a baseline command on the same data, in turn, RUNS
times each, and prints one line:

    NAME  SIZE  program MEDIAN s [MAX RSS]  baseline MEDIAN s  ratio R

The key-to-screen scenario prints the median latency of a key against a 60 Hz
frame instead. A scenario whose tools are missing (Xvfb, the build's bench/
helpers) is skipped with a line saying so.

The program's run is checked, not timed against anything: its transcript must
show no timeout, error or message box, else the line says FAILED and the driver
ends with status 1. No figure is compared with a goal; the ratios are for people.

    bench/run.py                         every scenario at full size (minutes, ~5 GB in /tmp)
    bench/run.py --smoke                 small sizes, one run each (CI keeps this working)
    bench/run.py --only drop-last ...    some scenarios
    bench/run.py --program OTHER/vorlante
                                         another build, e.g. one of an older commit

Adding a scenario: write a function that returns a Scenario (data generator,
script, baseline) and list it in SCENARIOS; one that times its runs itself (on X11,
with the real pointer) gives a `runner` instead. A scenario whose time is the
difference of two program runs (the viewer: start, drop and open, less start and
drop) gives `base_script`; one on X11 gives `x11`, the screen size.
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Tuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DRAG = "'Drag' Container"
DROP = "'Drop' Container"
WAIT_MS = 3_600_000


def q(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


# ---- data sets ---------------------------------------------------------------------


def write_lines(f, t: int, table_bytes: int, line_len: int = 20) -> None:
    """The lines of table number t: about table_bytes of lines of line_len bytes.
    Lines repeat in blocks of 1 MB at most, which keeps generating a gigabyte fast
    and changes nothing for a line reader."""
    lines = max(0, table_bytes // line_len)
    block_lines = min(lines, (1 << 20) // line_len)
    block = b"".join(
        (b"%d row %d" % (t, i)).ljust(line_len - 1, b".")[: line_len - 1] + b"\n"
        for i in range(block_lines)
    )
    for _ in range(lines // block_lines if block_lines else 0):
        f.write(block)
    rest = lines - (lines // block_lines) * block_lines if block_lines else 0
    f.write(block[: rest * line_len])


def write_tables(path: str, tables: List[str], table_bytes: int, line_len: int = 20) -> None:
    """dbase file with the named tables (write_lines) and the end line."""
    with open(path, "wb", buffering=1 << 20) as f:
        for t, name in enumerate(tables):
            f.write(b"TABLEKEY=>" + name.encode() + b"\n")
            write_lines(f, t, table_bytes, line_len)
        f.write(b"TABLEKEY=>end_of_database\n")


# ---- scenarios ---------------------------------------------------------------------


@dataclass
class Scenario:
    name: str
    size: str
    make: Callable[[str], None]  # fills the data directory
    script: str  # automation script of the program run
    baseline: str  # shell command, run in the data directory, output to a pipe
    screen: str = "1024x768"
    base_script: Optional[str] = None  # program time = script - base_script
    env: Dict[str, str] = field(default_factory=dict)
    x11: Optional[str] = None  # under a private Xvfb of this size (WxH) instead of headless
    tool_baseline: Optional[str] = None  # the baseline is this program of the build's bench/
    keys: int = 0  # key-to-screen: this many keys, timed by the key_latency probe
    key_names: List[str] = field(default_factory=list)  # the two keys it alternates
    # Times a run itself instead (program, data directory, baseline?) -> (seconds, max
    # RSS in KB[, a note on the program's run for the line]): a scenario on X11 with
    # the real pointer. script and baseline are then only descriptions.
    runner: Optional[Callable[[str, str, bool], tuple]] = None


def names(n: int) -> List[str]:
    width = len(str(n - 1))
    return ["T%0*d" % (width, i) for i in range(n)]


def grep2() -> str:
    return "grep -c 'TABLEKEY=>' dbase_1.db; grep -c 'TABLEKEY=>' dbase_1.db"


def awk_split() -> str:
    # One pass writing each table into its own file, as the drop does; the files go
    # with the output directory afterwards.
    return (
        "mkdir -p split && awk '/TABLEKEY=>/ { if (f) close(f); f = \"split/\" ++n; next }"
        " f { print > f }' dbase_1.db && ls split | wc -l && rm -rf split"
    )


def drop_last(smoke: bool) -> Scenario:
    count, each = (10, 100 << 10) if smoke else (10, 100 << 20)
    tables = names(count)
    return Scenario(
        "drop-last",
        "%s, %d tables" % (human(count * each), count),
        lambda d: write_tables(os.path.join(d, "dbase_1.db"), tables, each),
        'drag %s %s %s\nwaitrecords %s 1 %d\n'
        % (q(DRAG), q("dbase_1:" + tables[-1]), q(DROP), q(DROP), WAIT_MS),
        grep2(),
    )


def drop_all(smoke: bool) -> Scenario:
    count, each = (10, 10 << 10) if smoke else (100, 1 << 20)
    tables = ["dbase_1:" + t for t in names(count)]
    return Scenario(
        "drop-all",
        "%d tables of %s" % (count, human(each)),
        lambda d: write_tables(os.path.join(d, "dbase_1.db"), names(count), each),
        "select %s %s\ndrag %s %s %s\nwaitrecords %s %d %d\n"
        % (q(DRAG), " ".join(q(t) for t in tables), q(DRAG), q(tables[0]), q(DROP), q(DROP),
           count, WAIT_MS),
        awk_split(),
        screen="4000x4000",
    )


def startup(count: int, smoke_count: int) -> Callable[[bool], Scenario]:
    def make(smoke: bool) -> Scenario:
        n = smoke_count if smoke else count
        return Scenario(
            "startup-%s" % human_count(count),
            "%d tables" % n,
            lambda d: write_tables(os.path.join(d, "dbase_1.db"), names(n), 40),
            "waitrecords %s %d %d\n" % (q(DRAG), n, WAIT_MS),
            "grep -c 'TABLEKEY=>' dbase_1.db",
        )

    return make


def select_drop(smoke: bool) -> Scenario:
    count = 50 if smoke else 1000
    tables = ["dbase_1:" + t for t in names(count)]
    return Scenario(
        "select-drop",
        "%d tables" % count,
        lambda d: write_tables(os.path.join(d, "dbase_1.db"), names(count), 200),
        "select %s %s\ndrag %s %s %s\nwaitrecords %s %d %d\n"
        % (q(DRAG), " ".join(q(t) for t in tables), q(DRAG), q(tables[0]), q(DROP), q(DROP),
           count, WAIT_MS),
        awk_split(),
        screen="8000x8000",
    )


def viewer(smoke: bool) -> Scenario:
    each = (100 << 10) if smoke else (100 << 20)
    drop = "drag %s %s %s\nwaitrecords %s 1 %d\n" % (q(DRAG), q("dbase_1:Big"), q(DROP), q(DROP),
                                                     WAIT_MS)
    return Scenario(
        "viewer",
        "%s table, %d lines" % (human(each), each // 20),
        lambda d: write_tables(os.path.join(d, "dbase_1.db"), ["Big"], each),
        drop + "open %s %s\nwaitwindow %s %d\n" % (q(DROP), q("dbase_1:Big"), q("dbase_1:Big"),
                                                   WAIT_MS),
        "wc -l < dbase_1.db",
        base_script=drop,
    )


def startup_x11(smoke: bool) -> Scenario:
    n = 1000 if smoke else 100_000
    return Scenario(
        "x11-startup-100k",
        "%d tables" % n,
        lambda d: write_tables(os.path.join(d, "dbase_1.db"), names(n), 40),
        "waitrecords %s %d %d\n" % (q(DRAG), n, WAIT_MS),
        "grep -c 'TABLEKEY=>' dbase_1.db",
        x11="1920x1080",
    )


def empty_start(smoke: bool) -> Scenario:
    # No database: both windows open empty, are painted, and the script ends.
    return Scenario(
        "x11-empty",
        "no tables",
        lambda d: None,
        "windows\n",
        "",
        x11="1920x1080",
        tool_baseline="first_label",
    )


def key_to_screen(name: str, key_names: List[str]) -> Callable[[bool], Scenario]:
    def make(smoke: bool) -> Scenario:
        n = 1000 if smoke else 10_000
        return Scenario(
            name,
            "%d records" % n,
            lambda d: write_tables(os.path.join(d, "dbase_1.db"), names(n), 40),
            "waitrecords %s %d %d\nkey %s Right\nwindows\nwaitwindow %s %d\n"
            % (q(DRAG), n, WAIT_MS, q(DRAG), q("the end of the keys"), WAIT_MS),
            "",
            x11="3840x2160",
            keys=20 if smoke else 200,
            key_names=key_names,
        )

    return make


X11_DRIVER = os.path.join(ROOT, "build/default/tests/x11/test_x11")


def run_driver(test: str, env: Dict[str, str]) -> Tuple[float, int, str]:
    """Runs one driver test of the X11 tests (which drags with the real pointer and
    times from the release); returns its seconds, the source's peak RSS in KB and
    what the source wrote, from its line "bench: WHAT S s, source peak K KB, source
    wrote N bytes"."""
    if not os.access(X11_DRIVER, os.X_OK):
        raise Failure("no %s (build the default preset)" % X11_DRIVER)
    out = subprocess.run([X11_DRIVER, "--gtest_filter=" + test], env=dict(os.environ, **env),
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
    if "[  SKIPPED ]" in out:
        lines = out.splitlines()
        why = [lines[i + 1] for i, l in enumerate(lines[:-1]) if l.endswith("Skipped")]
        raise Skipped("the X11 driver skipped: %s" % (why[0] if why else "?"))
    for line in out.splitlines():
        if line.startswith("bench: "):
            words = line.split()
            return float(words[2]), int(words[6]), "source wrote %d MB" % (int(words[10]) >> 20)
    raise Failure("the driver measured nothing: " + out[-300:].replace("\n", " | "))


def two_copies(smoke: bool) -> Scenario:
    """One table dropped from one copy onto another, on a private Xvfb with the real
    pointer, against the same drop inside one copy; the X11 tests' driver
    (TwoProgramsTest.Bench*) drags and times from the release to the record."""
    each = (20 << 20) if smoke else (1 << 30)

    def run(program: str, data: str, one_copy: bool) -> Tuple[float, int, str]:
        return run_driver("TwoProgramsTest.Bench*",
                          dict(PM_BENCH_DB=os.path.join(data, "dbase_1.db"),
                               PM_BENCH_COPIES="1" if one_copy else "2", PM_BENCH_PROGRAM=program))

    return Scenario(
        "two-copies",
        "%s table" % human(each),
        lambda d: write_tables(os.path.join(d, "dbase_1.db"), ["Big"], each),
        "drag from one copy onto another (X11, real pointer)",
        "the same drop inside one copy",
        runner=run,
    )


def direct_save(smoke: bool) -> Scenario:
    """One table dragged onto a real rox-filer showing a folder, which takes it by the
    direct save (the program writes the file), on a private Xvfb with the real
    pointer (FileManagerTest.Bench*: from the release until the program has saved
    the whole file), against cp of a file holding exactly the table's bytes. Both
    write into a fresh folder in the work directory, on the data's file system; the
    file is compared with the table's bytes after each run."""
    each = (20 << 20) if smoke else (1 << 30)
    rendered = "Big.txt"  # the table's lines, as the save writes them

    def make(d: str) -> None:
        write_tables(os.path.join(d, "dbase_1.db"), ["Big"], each)
        with open(os.path.join(d, rendered), "wb", buffering=1 << 20) as f:
            write_lines(f, 0, each)

    def run(program: str, data: str, with_cp: bool) -> Tuple[float, int]:
        folder = os.path.join(os.path.dirname(data), "saved")
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)
        table = os.path.join(data, rendered)
        try:
            if with_cp:
                seconds, status, rss, _ = timed(["cp", table, folder], data, dict(os.environ))
                if status != 0:
                    raise Failure("cp status %d" % status)
                result = (seconds, rss)
            else:
                result = run_driver("FileManagerTest.Bench*",
                                    dict(PM_BENCH_DB=os.path.join(data, "dbase_1.db"),
                                         PM_BENCH_FOLDER=folder, PM_BENCH_PROGRAM=program,
                                         PM_BENCH_BYTES=str(os.path.getsize(table))))
            if not filecmp.cmp(table, os.path.join(folder, rendered), shallow=False):
                raise Failure("the saved file differs from the table")
            return result
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    return Scenario(
        "direct-save",
        "%s table" % human(each),
        make,
        "drag onto rox-filer's folder, saved there by the program (X11, real pointer)",
        "cp of the table's bytes into a folder beside",
        runner=run,
    )


SCENARIOS = [
    drop_last,
    drop_all,
    startup(100_000, 1000),
    startup(1_000_000, 5000),
    select_drop,
    viewer,
    startup_x11,
    empty_start,
    # The cursor to the next record and back: two cells change.
    key_to_screen("x11-key-4k", []),
    # To the last record and back to the first: the view scrolls, all of it changes.
    key_to_screen("x11-scroll-4k", ["End", "Home"]),
    two_copies,
    direct_save,
]

# A frame of a 60 Hz screen: what the key-to-screen latency is compared with.
FRAME_S = 1 / 60


def human(n: int) -> str:
    for unit, size in (("GB", 1 << 30), ("MB", 1 << 20), ("KB", 1 << 10)):
        if n >= size:
            return "%g %s" % (round(n / size, 1), unit)
    return "%d B" % n


def human_count(n: int) -> str:
    return "%dM" % (n // 1_000_000) if n >= 1_000_000 else "%dk" % (n // 1000)


# ---- running -------------------------------------------------------------------------


def timed(argv: List[str], cwd: str, env: Dict[str, str]) -> (float, int, int, bytes):
    """Runs argv; returns seconds, exit status, max RSS in KB and its output."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return seconds, proc.returncode, usage.ru_maxrss, out


class Failure(Exception):
    pass


class Skipped(Exception):
    """Something the scenario needs is not on this machine."""


class Xvfb:
    """A private X server for the X11 scenarios (its display number from -displayfd)."""

    def __init__(self, size: str):
        if not shutil.which("Xvfb"):
            raise Skipped("no Xvfb (scripts/setup.sh installs it)")
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            self.close()
            raise Failure("Xvfb did not start")
        self.display = ":" + number

    def env(self) -> Dict[str, str]:
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("PM_DISPLAY", None)
        return env

    def close(self) -> None:
        self.proc.terminate()
        self.proc.wait()


def program_env(scn: Scenario, script_path: str, transcript: str,
                xvfb: Optional[Xvfb]) -> Dict[str, str]:
    env = xvfb.env() if xvfb else dict(os.environ, PM_DISPLAY="headless", PM_SCREEN=scn.screen)
    env.update(PM_SCRIPT=script_path, PM_TRANSCRIPT=transcript, **scn.env)
    env.pop("PM_TRACE", None)
    return env


def check_run(status: int, data: str, transcript: str) -> None:
    with open(transcript, errors="replace") as f:
        bad = [l.strip() for l in f if l.startswith(("timeout", "error", "msgbox"))]
    if status != 0 or bad:
        raise Failure("status %d, %s" % (status, "; ".join(bad[:3])[:200]))
    left = [n for n in os.listdir(data) if n.startswith("TEMP")]
    if left:
        raise Failure("temporary files left: %s" % left[:3])


def write_script(data: str, script: str) -> (str, str):
    work = os.path.dirname(data)
    script_path = os.path.join(work, "script")
    with open(script_path, "w") as f:
        f.write(script)
    return script_path, os.path.join(work, "transcript")


def run_program(program: str, data: str, script: str, scn: Scenario,
                xvfb: Optional[Xvfb] = None) -> (float, int):
    script_path, transcript = write_script(data, script)
    seconds, status, rss, _ = timed([program], data,
                                    program_env(scn, script_path, transcript, xvfb))
    check_run(status, data, transcript)
    return seconds, rss


def run_keys(program: str, probe: str, data: str, scn: Scenario, xvfb: Xvfb) -> (float, int):
    """Starts the program, waits until its script has made the container active, lets
    the probe press the keys, then ends the program as SIGTERM does. Returns the
    median key-to-screen seconds and the pixels a key sent."""
    script_path, transcript = write_script(data, scn.script)
    if os.path.exists(transcript):
        os.unlink(transcript)
    proc = subprocess.Popen([program], cwd=data, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL,
                            env=program_env(scn, script_path, transcript, xvfb))
    try:
        deadline = time.monotonic() + 600
        while True:
            if os.path.exists(transcript):
                with open(transcript, errors="replace") as f:
                    if any(l.startswith("window ") for l in f):
                        break
            if proc.poll() is not None or time.monotonic() > deadline:
                raise Failure("the program did not get ready")
            time.sleep(0.05)
        out = subprocess.run([probe, DRAG, str(scn.keys)] + scn.key_names, env=xvfb.env(),
                             capture_output=True, text=True)
        if out.returncode != 0:
            raise Failure("key_latency: " + out.stderr.strip()[:200])
        words = out.stdout.split()
        median_ms, pixels = float(words[words.index("median") + 1]), int(words[-1])
    finally:
        proc.terminate()
        status = proc.wait()
    check_run(status, data, transcript)
    return median_ms / 1000, pixels


def run_scenario(scn: Scenario, program: str, runs: int, work: str) -> str:
    home = os.path.join(work, scn.name + "-" + scn.size.replace(" ", "").replace(",", "_"))
    data = os.path.join(home, "data")
    if not os.path.isdir(data):
        os.makedirs(home, exist_ok=True)
        fresh = tempfile.mkdtemp(dir=home)
        scn.make(fresh)
        os.rename(fresh, data)
    # The build's bench helpers lie beside its program's folder.
    tools = os.path.join(os.path.dirname(os.path.dirname(program)), "bench")
    baseline = ["sh", "-c", scn.baseline]
    if scn.tool_baseline or scn.keys:
        tool = os.path.join(tools, scn.tool_baseline or "key_latency")
        if not os.access(tool, os.X_OK):
            raise Skipped("no %s (built with the X11 back end and libxdamage)" % tool)
        baseline = [tool]
    xvfb = Xvfb(scn.x11) if scn.x11 else None
    try:
        if scn.keys:
            times, pixels = [], 0
            for _ in range(runs):
                seconds, pixels = run_keys(program, baseline[0], data, scn, xvfb)
                times.append(seconds)
            p, b = statistics.median(times), FRAME_S
            return "%-14s %-22s key %8.3f ms (%d pixels a key)  a 60 Hz frame %6.1f ms  ratio %6.2f" % (
                scn.name, scn.size, p * 1000, pixels, b * 1000, p / b)
        env = xvfb.env() if xvfb else dict(os.environ)
        prog, base, sub, rss, note = [], [], [], 0, ""
        for _ in range(runs):
            if scn.runner:
                seconds, peak, *more = scn.runner(program, data, False)
                note = "  " + more[0] if more else ""
            else:
                seconds, peak = run_program(program, data, scn.script, scn, xvfb)
            prog.append(seconds)
            rss = max(rss, peak)
            if scn.base_script is not None:
                sub.append(run_program(program, data, scn.base_script, scn, xvfb)[0])
            if scn.runner:
                base.append(scn.runner(program, data, True)[0])
                continue
            seconds, status, _, _ = timed(baseline, data, env)
            if status != 0:
                raise Failure("baseline status %d" % status)
            base.append(seconds)
    finally:
        if xvfb:
            xvfb.close()
    p = statistics.median(prog) - (statistics.median(sub) if sub else 0.0)
    b = statistics.median(base)
    return "%-14s %-22s program %8.3f s (max RSS %5d MB)  baseline %8.3f s  ratio %6.2f%s" % (
        scn.name, scn.size, p, rss // 1024, b, p / b if b > 0 else float("inf"), note)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", default=os.path.join(ROOT, "build/default/app/vorlante"))
    ap.add_argument("--smoke", action="store_true", help="small sizes, one run each")
    ap.add_argument("--runs", type=int, help="runs per scenario (default 5, smoke 1)")
    ap.add_argument("--work", help="where data sets are kept (default: a directory in /tmp)")
    ap.add_argument("--keep", action="store_true", help="keep the data sets for the next run")
    ap.add_argument("--only", nargs="*", help="scenario names")
    args = ap.parse_args()
    runs = args.runs or (1 if args.smoke else 5)
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        print("bench: no program %s (build first)" % program, file=sys.stderr)
        return 2
    work = args.work or os.path.join(tempfile.gettempdir(),
                                     "vorlante-bench-" + ("smoke" if args.smoke else "full"))
    if not args.work and args.smoke:
        work = tempfile.mkdtemp(prefix="vorlante-bench-smoke-")
    os.makedirs(work, exist_ok=True)
    failed = False
    try:
        for make in SCENARIOS:
            scn = make(args.smoke)
            if args.only and scn.name not in args.only:
                continue
            try:
                print(run_scenario(scn, program, runs, work), flush=True)
            except Failure as e:
                failed = True
                print("%-14s %-22s FAILED: %s" % (scn.name, scn.size, e), flush=True)
            except Skipped as e:
                print("%-14s %-22s skipped: %s" % (scn.name, scn.size, e), flush=True)
    finally:
        if args.smoke or not (args.keep or args.work):
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
