#!/usr/bin/env python3
"""Idle processor use of QUAVEX: the main window shown, nothing playing.

Measures two starts, each with an empty temporary home: with nothing loaded
(an empty library), and with two generated tracks loaded into decks 1 and 2
and left paused (the program loads each deck's last track at start, which the
script writes for it). Each start waits for the "main window shown" start-up
line, lets the program settle, then reads the process's user and system time
over a measuring period and prints it as a percentage of one core, with the
busiest threads and how often they woke. Needs an X server: run it under
`xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"` when there is no DISPLAY.

    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bench/idle_cpu.py [build/main/quavex] [seconds]
"""
import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave
from xml.sax.saxutils import quoteattr

from startup_time import cpu_seconds, program_environment, session_bus

# The effect chains come to rest after 10 s of silence; the window's start
# (its waveform views handing over to OpenGL) and the analysis of loaded
# tracks are over well before.
SETTLE_SECONDS = 20
TRACK_SECONDS = 60
TRACK_RATE = 44100
# How many threads the report names, the busiest first.
THREADS_SHOWN = 4


def write_track(path, frequency):
    """A stereo 16-bit WAV: a tone with a click on every beat at 120 BPM."""
    frames = bytearray()
    beat = TRACK_RATE // 2
    for n in range(TRACK_SECONDS * TRACK_RATE):
        sample = 0.3 * math.sin(2 * math.pi * frequency * n / TRACK_RATE)
        if n % beat < 200:
            sample += 0.5
        value = int(max(-1.0, min(1.0, sample)) * 32767)
        frames += struct.pack("<hh", value, value)
    with wave.open(path, "wb") as track:
        track.setnchannels(2)
        track.setsampwidth(2)
        track.setframerate(TRACK_RATE)
        track.writeframes(bytes(frames))


def load_at_start(home, tracks):
    """Makes the program load each track into its deck at start (deck 1 first)."""
    data = os.path.join(home, "Documents", "QUAVEX")
    os.makedirs(data, exist_ok=True)
    for deck, track in enumerate(tracks, start=1):
        with open(os.path.join(data, f"song{deck}.xml"), "w", encoding="utf-8") as song:
            song.write(f'<?xml version="1.0" encoding="UTF-8"?>\n<song path={quoteattr(track)}/>\n')


def thread_times(pid):
    """Each thread's name, processor seconds and voluntary wake count."""
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as stat:
                line = stat.read()
            with open(f"/proc/{pid}/task/{tid}/status") as status:
                switches = next(int(field.split()[1]) for field in status if field.startswith("voluntary_ctxt_switches"))
        except (FileNotFoundError, ProcessLookupError, StopIteration):
            continue
        name = line[line.index("(") + 1:line.rindex(")")]
        fields = line.rsplit(")", 1)[1].split()
        threads[tid] = (name, (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), switches)
    return threads


def measure(program, home, seconds):
    process = subprocess.Popen([program], env=program_environment(home), stderr=subprocess.PIPE, text=True)
    for line in process.stderr:
        if "main window shown" in line:
            break
    else:
        raise SystemExit("the program ended without showing its window")
    # The rest of its log goes nowhere, so that a full pipe never stops it.
    drain = subprocess.Popen(["cat"], stdin=process.stderr, stdout=subprocess.DEVNULL)
    time.sleep(SETTLE_SECONDS)
    before, threads_before, started = cpu_seconds(process.pid), thread_times(process.pid), time.monotonic()
    time.sleep(seconds)
    used, threads_after = cpu_seconds(process.pid) - before, thread_times(process.pid)
    elapsed = time.monotonic() - started
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=60)
    drain.wait(timeout=10)
    busiest = []
    for tid, (name, cpu, wakes) in threads_after.items():
        if tid in threads_before:
            _, cpu_before, wakes_before = threads_before[tid]
            busiest.append((cpu - cpu_before, name, (wakes - wakes_before) / elapsed))
    busiest.sort(reverse=True)
    return 100.0 * used / elapsed, elapsed, busiest[:THREADS_SHOWN]


def report(case, result):
    percent, elapsed, busiest = result
    print(f"idle processor use with the main window shown, {case}: {percent:.2f} % of one core over {elapsed:.0f} s "
          f"(load average {os.getloadavg()[0]:.1f})")
    for cpu, name, wakes in busiest:
        print(f"    {name}: {100.0 * cpu / elapsed:.2f} %, {wakes:.0f} wakes/s")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "main", "quavex")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    if not os.environ.get("DISPLAY"):
        raise SystemExit("no X server: run under xvfb-run -a")
    with session_bus():
        with tempfile.TemporaryDirectory() as home:
            report("nothing loaded", measure(program, home, seconds))
        with tempfile.TemporaryDirectory() as home:
            music = os.path.join(home, "Music")
            os.makedirs(music)
            tracks = [os.path.join(music, f"track{n}.wav") for n in (1, 2)]
            for track, frequency in zip(tracks, (220.0, 330.0)):
                write_track(track, frequency)
            load_at_start(home, tracks)
            report("two decks loaded and paused", measure(program, home, seconds))


if __name__ == "__main__":
    main()
