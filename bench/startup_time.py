#!/usr/bin/env python3
"""Start-up time of QUAVEX: from launch to the main window shown.

Starts the built program several times with an empty temporary home (an empty
library), waits for its "main window shown" start-up line, ends it with SIGTERM
and prints the median and the range. Needs an X server: run it under
`xvfb-run -a -s -noreset` when there is no DISPLAY. Without -noreset the
server resets each time its last client leaves, as the program's display
measurement does before the application connects, and the application then
waits for that reset: a cost no desktop, whose server always has clients, has.
The first run warms the caches and is not counted.

    xvfb-run -a -s -noreset bench/startup_time.py [build/main/quavex] [runs]
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def one_start(program):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_RUNTIME_DIR": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "TMPDIR": home,
            "QT_LOGGING_RULES": "quavex.startup.debug=true",
        })
        started = time.monotonic()
        process = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, text=True)
        shown = None
        for line in process.stderr:
            if "main window shown" in line:
                shown = time.monotonic() - started
                break
        process.send_signal(signal.SIGTERM)
        process.stderr.read()
        process.wait(timeout=30)
        if shown is None:
            raise SystemExit("the program ended without showing its window")
        return shown


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "main", "quavex")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    if not os.environ.get("DISPLAY"):
        raise SystemExit("no X server: run under xvfb-run -a")
    one_start(program)
    times = [one_start(program) for _ in range(runs)]
    print(f"start-up to main window: median {statistics.median(times) * 1000:.0f} ms "
          f"(min {min(times) * 1000:.0f}, max {max(times) * 1000:.0f}, {runs} runs)")


if __name__ == "__main__":
    main()
