#!/usr/bin/env python3
"""Start-up time of QUAVEX: from launch to the main window shown.

Starts the built program several times, waits for its "main window shown"
start-up line, notes its resident memory then (and its peak so far) and again
when the window has been up for two seconds (its waveform views drawing with
OpenGL by then). The tracks load behind the window: it also notes when its
"track library loaded" line comes and its memory then and two seconds later.
It ends the program with SIGTERM and prints the median and the range.
Each start has an empty temporary home (an empty library). With --library the
report adds the starts with a large library: one temporary home holds it in its
data folder for every start. --library FILE takes a library file; --library
alone has the benchmarks' generator write its 100,000-track library (with
QUAVEX_BENCH_LIBRARY_COPY set, beside the program's build). Needs an X server: run it under
`xvfb-run -a -s -noreset` when there is no DISPLAY. Without -noreset the
server resets each time its last client leaves, as the program's display
measurement does before the application connects, and the application then
waits for that reset: a cost no desktop, whose server always has clients, has.
Likewise the starts get a D-Bus session bus of their own when none is set, as
every desktop session has one: without it, the first window shown makes Qt's
accessibility bridge try to start a bus and wait for that to fail.
The first run warms the caches (and, with a library, starts a first time on
it as a new install does) and is not counted. With --jack the starts play on
a JACK dummy server that the script starts for them (Debian's jackd2) and ends
afterwards, the only device they then find; without it, on the program's own
choice (the no-sound device on a machine without a sound card).

With --update-server URL each start has, instead, the data folder of an
earlier start whose settings name URL as the update server: the check must
never delay the window, not even with a server that never answers.

    xvfb-run -a -s -noreset bench/startup_time.py [--library [FILE]] [--jack] [--update-server URL] [build/main/quavex] [runs]
"""
import argparse
import contextlib
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time
from xml.sax.saxutils import escape

# How long after the window shows its memory is read a second time.
SETTLED_SECONDS = 2.0

def memory_mb(pid):
    """Resident and peak resident memory of a running process, in MB."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.split()
    return int(fields["VmRSS"][0]) / 1024, int(fields["VmHWM"][0]) / 1024


def cpu_seconds(pid):
    """User and system time of a running process so far, all its threads."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime, the 14th and 15th fields of the line, in clock ticks.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def program_environment(home):
    """The environment of a start in `home`, its start-up lines on stderr."""
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_RUNTIME_DIR": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "TMPDIR": home,
        "QT_LOGGING_RULES": "quavex.startup.debug=true",
    })
    return env


@contextlib.contextmanager
def jack_dummy_server(use):
    """A JACK dummy server under a name of its own for the starts made inside
    (Debian's jackd2), set as their JACK_DEFAULT_SERVER; without `use`, that
    name has no server and none is started for it, so that the starts keep to
    the program's own choice of device even beside a JACK server of the user's."""
    name = f"quavex-bench-{os.getpid()}"
    previous = {key: os.environ.get(key) for key in ("JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER")}
    os.environ.update({"JACK_DEFAULT_SERVER": name, "JACK_NO_START_SERVER": "1"})
    server = None
    try:
        if use:
            if not shutil.which("jackd") or not shutil.which("jack_wait"):
                raise SystemExit("no jackd: install Debian's jackd2")
            server = subprocess.Popen(["jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if subprocess.run(["jack_wait", "-w", "-t", "10"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0:
                raise SystemExit("the JACK dummy server did not start")
        yield
    finally:
        for key, value in previous.items():
            if value is None:
                del os.environ[key]
            else:
                os.environ[key] = value
        if server:
            # A termination, not a kill: the server gives back its place in
            # JACK's registry of servers, which holds only a few.
            server.terminate()
            server.wait(timeout=30)


def jack_client_ports():
    """The ports of the programs on the server that jack_dummy_server started."""
    listing = subprocess.run(["jack_lsp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return [port for port in listing.splitlines() if port and not port.startswith("system:")]


@contextlib.contextmanager
def session_bus():
    """A D-Bus session bus for the starts made inside, when none is set."""
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not shutil.which("dbus-daemon"):
        yield
        return
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = daemon.stdout.readline().strip()
    try:
        yield
    finally:
        del os.environ["DBUS_SESSION_BUS_ADDRESS"]
        daemon.terminate()
        daemon.wait(timeout=10)


def one_start(program, home, jack=False):
    started = time.monotonic()
    process = subprocess.Popen([program], env=program_environment(home), stderr=subprocess.PIPE, text=True)
    shown = threading.Event()
    tracks_in = threading.Event()
    noted = {}

    def read_log():
        # The whole log is read, so that a full pipe never stops the program.
        for line in process.stderr:
            if "main window shown" in line and not shown.is_set():
                noted["shown"] = time.monotonic() - started
                noted["memory"] = memory_mb(process.pid)
                noted["processor"] = cpu_seconds(process.pid)
                shown.set()
            elif "track library loaded" in line and not tracks_in.is_set():
                noted["loaded"] = time.monotonic()
                noted["loaded memory"] = memory_mb(process.pid)[0]
                tracks_in.set()
        shown.set()
        tracks_in.set()

    reader = threading.Thread(target=read_log)
    reader.start()
    shown.wait()
    settled = loaded = None
    if "shown" in noted:
        window = started + noted["shown"]
        time.sleep(max(0.0, window + SETTLED_SECONDS - time.monotonic()))
        settled = memory_mb(process.pid)
        if jack and not jack_client_ports():
            process.kill()
            raise SystemExit("the program is not on the JACK dummy server")
        tracks_in.wait(timeout=120)
        if "loaded" in noted:
            time.sleep(max(0.0, noted["loaded"] + SETTLED_SECONDS - time.monotonic()))
            loaded = (max(0.0, noted["loaded"] - window), noted["loaded memory"], memory_mb(process.pid)[0])
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=60)
    reader.join(timeout=10)
    if "shown" not in noted:
        raise SystemExit("the program ended without showing its window")
    return noted["shown"], noted["processor"], noted["memory"], settled, loaded


def start_in_fresh_home(program, jack, update_server=None):
    with tempfile.TemporaryDirectory() as home:
        if update_server is not None:
            # A data folder of an earlier start, whose settings name the update server.
            data = os.path.join(home, "Documents", "QUAVEX")
            os.makedirs(data)
            with open(os.path.join(data, "config.xml"), "w") as config:
                config.write(f"<config><about><update-server>{escape(update_server)}</update-server></about></config>\n")
        return one_start(program, home, jack)


def generated_library(program, folder):
    """The benchmarks' 100,000-track library, written into `folder`."""
    bench = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(program))), "bench", "quavex_bench")
    if not os.path.exists(bench):
        raise SystemExit(f"no {bench}: build the benchmarks to generate a library")
    library = os.path.join(folder, "generated.db")
    env = dict(os.environ, QUAVEX_BENCH_LIBRARY_COPY=library, QT_QPA_PLATFORM="offscreen")
    subprocess.run([bench, "--benchmark_filter=BM_LibraryIntegrityCheck100k"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return library


def starts_with_library(program, library, runs, jack):
    with tempfile.TemporaryDirectory() as home:
        data = os.path.join(home, "Documents", "QUAVEX")
        os.makedirs(data)
        shutil.copyfile(library, os.path.join(data, "QUAVEX.db"))
        one_start(program, home, jack)
        return [one_start(program, home, jack) for _ in range(runs)]


def report(title, results):
    times = [shown for shown, _, _, _, _ in results]
    processor = [seconds for _, seconds, _, _, _ in results]
    resident = [memory[0] for _, _, memory, _, _ in results]
    peak = [memory[1] for _, _, memory, _, _ in results]
    settled = [memory[0] for _, _, _, memory, _ in results]
    loads = [loaded for _, _, _, _, loaded in results if loaded is not None]
    print(f"{title}:")
    print(f"  start-up to main window: median {statistics.median(times) * 1000:.0f} ms "
          f"(min {min(times) * 1000:.0f}, max {max(times) * 1000:.0f}, {len(results)} runs)")
    # Less sensitive than the wall time to other work on the machine.
    print(f"  processor time to the window, all threads: median {statistics.median(processor) * 1000:.0f} ms "
          f"(min {min(processor) * 1000:.0f}, max {max(processor) * 1000:.0f})")
    print(f"  memory at the window: resident median {statistics.median(resident):.0f} MB, "
          f"peak median {statistics.median(peak):.0f} MB (max {max(peak):.0f} MB)")
    print(f"  memory {SETTLED_SECONDS:.0f} s after the window: resident median {statistics.median(settled):.0f} MB "
          f"(max {max(settled):.0f} MB)")
    if loads:
        after = [seconds for seconds, _, _ in loads]
        print(f"  tracks in after the window: median {statistics.median(after) * 1000:.0f} ms "
              f"(min {min(after) * 1000:.0f}, max {max(after) * 1000:.0f}); resident then median "
              f"{statistics.median(m for _, m, _ in loads):.0f} MB, {SETTLED_SECONDS:.0f} s later median "
              f"{statistics.median(m for _, _, m in loads):.0f} MB (max {max(m for _, _, m in loads):.0f} MB)")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", nargs="?", const="", help="a library database file to start with too; "
                        "without FILE the generated 100,000-track library")
    parser.add_argument("--jack", action="store_true", help="start on a JACK dummy server of the script's own")
    parser.add_argument("--update-server", metavar="URL", help="start as after an earlier start whose settings "
                        "name URL as the update server (its placeholder https://updates.example.invalid sends nothing)")
    parser.add_argument("program", nargs="?", default=os.path.join(root, "build", "main", "quavex"))
    parser.add_argument("runs", nargs="?", type=int, default=10)
    arguments = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("no X server: run under xvfb-run -a")

    device = ", JACK dummy server" if arguments.jack else ""
    with session_bus(), jack_dummy_server(arguments.jack):
        server = arguments.update_server
        start_in_fresh_home(arguments.program, arguments.jack, server)
        title = "empty library" + device + (f", update server {server}" if server is not None else "")
        report(title, [start_in_fresh_home(arguments.program, arguments.jack, server) for _ in range(arguments.runs)])
        if arguments.library is None:
            return
        with tempfile.TemporaryDirectory() as folder:
            library = arguments.library or generated_library(arguments.program, folder)
            title = "library " + (os.path.basename(arguments.library) if arguments.library else "of 100,000 tracks")
            report(title + device, starts_with_library(arguments.program, library, arguments.runs, arguments.jack))


if __name__ == "__main__":
    main()
