#!/usr/bin/env python3
"""Idle processor use of QUAVEX: the main window shown, nothing playing.

Starts the built program with an empty temporary home (an empty library),
waits for its "main window shown" start-up line, lets it settle, then reads
the process's user and system time over a measuring period and prints them as
a percentage of one core. Needs an X server: run it under
`xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"` when there is no DISPLAY.

    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bench/idle_cpu.py [build/main/quavex] [seconds]
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

from startup_time import cpu_seconds, program_environment

# The effect chains come to rest after 10 s of silence; the window's start
# (its waveform views handing over to OpenGL) is over well before.
SETTLE_SECONDS = 20


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "main", "quavex")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    if not os.environ.get("DISPLAY"):
        raise SystemExit("no X server: run under xvfb-run -a")
    with tempfile.TemporaryDirectory() as home:
        process = subprocess.Popen([program], env=program_environment(home), stderr=subprocess.PIPE, text=True)
        for line in process.stderr:
            if "main window shown" in line:
                break
        else:
            raise SystemExit("the program ended without showing its window")
        # The rest of its log goes nowhere, so that a full pipe never stops it.
        drain = subprocess.Popen(["cat"], stdin=process.stderr, stdout=subprocess.DEVNULL)
        time.sleep(SETTLE_SECONDS)
        before, started = cpu_seconds(process.pid), time.monotonic()
        time.sleep(seconds)
        used, elapsed = cpu_seconds(process.pid) - before, time.monotonic() - started
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=60)
        drain.wait(timeout=10)
    print(f"idle processor use with the main window shown: {100.0 * used / elapsed:.2f} % of one core "
          f"over {elapsed:.0f} s")


if __name__ == "__main__":
    main()
