#!/usr/bin/env python3
"""Processor use of QUAVEX with the main window shown: idle, and two decks playing.

Measures two starts, each with an empty temporary home: with nothing loaded
(an empty library), and with two generated tracks loaded into decks 1 and 2
and left paused (the program loads each deck's last track at start, which the
script writes for it). With --playing it measures one start instead, with two
generated 4-minute tracks loaded and playing: the start's keyboard file gives
two keys the decks' play action, which the script presses in the window with
xdotool, and it waits until the program's now-playing file names both tracks.
Each start waits for the "main window shown" start-up line, lets the program
settle, then reads the process's user and system time over a measuring period
and prints it as a percentage of one core, with the busy threads (the
interface thread marked) and how often they woke, and the load average.

With --jack the start plays on a JACK dummy server that the script starts for
it (Debian's jackd2) and ends afterwards; without it, on the program's own
choice (the no-sound device on a machine without a sound card). With --pid
the script measures a process already running instead, the same way: another
program, say, playing the tracks that --tracks FOLDER writes. Needs an X
server: run it under `xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"` when
there is no DISPLAY (--playing needs xdotool, and a window manager for the
window to take the keys: run openbox on the display).

    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bench/idle_cpu.py [--playing] [--jack] [build/main/quavex] [seconds]
    bench/idle_cpu.py --tracks FOLDER
    bench/idle_cpu.py --pid PID
"""
import argparse
import math
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import wave
from xml.sax.saxutils import quoteattr

from startup_time import cpu_seconds, jack_client_ports, jack_dummy_server, program_environment, session_bus

# The effect chains come to rest after 10 s of silence; the window's start
# (its waveform views handing over to OpenGL) and the analysis of loaded
# tracks are over well before.
SETTLE_SECONDS = 20
# Paused tracks, and playing ones, which outlast the settling and the measuring.
TRACK_SECONDS = 60
PLAYING_TRACK_SECONDS = 240
TRACK_RATE = 44100
TRACK_FREQUENCIES = (220.0, 330.0)
# How many threads the idle report names, the busiest first; playing, it
# names every thread above a share of a core.
THREADS_SHOWN = 4
BUSY_PERCENT = 0.5
# The keys of the start's keyboard file that play decks 1 and 2.
PLAY_KEYS = ("F1", "F2")
KEYBOARD_FILE = """<!DOCTYPE KeyboardML>
<keyboard>
 <map name="F1" action="chann=1  action=play value=&quot;auto&quot;"/>
 <map name="F2" action="chann=2  action=play value=&quot;auto&quot;"/>
</keyboard>
"""


def write_track(path, frequency, seconds):
    """A stereo 16-bit WAV: a tone with a click on every beat at 120 BPM.
    The tones fit a whole number of periods into a beat, so one beat repeats."""
    frames = bytearray()
    beat = TRACK_RATE // 2
    for n in range(beat):
        sample = 0.3 * math.sin(2 * math.pi * frequency * n / TRACK_RATE)
        if n < 200:
            sample += 0.5
        value = int(max(-1.0, min(1.0, sample)) * 32767)
        frames += struct.pack("<hh", value, value)
    with wave.open(path, "wb") as track:
        track.setnchannels(2)
        track.setsampwidth(2)
        track.setframerate(TRACK_RATE)
        track.writeframes(bytes(frames) * (seconds * TRACK_RATE // beat))


def write_tracks(folder, seconds):
    """The two tracks, for decks 1 and 2."""
    os.makedirs(folder, exist_ok=True)
    tracks = [os.path.join(folder, f"track{n}.wav") for n in (1, 2)]
    for track, frequency in zip(tracks, TRACK_FREQUENCIES):
        write_track(track, frequency, seconds)
    return tracks


def load_at_start(home, tracks):
    """Makes the program load each track into its deck at start (deck 1 first)."""
    data = os.path.join(home, "Documents", "QUAVEX")
    os.makedirs(data, exist_ok=True)
    for deck, track in enumerate(tracks, start=1):
        with open(os.path.join(data, f"song{deck}.xml"), "w", encoding="utf-8") as song:
            song.write(f'<?xml version="1.0" encoding="UTF-8"?>\n<song path={quoteattr(track)}/>\n')


def play_at_start(home):
    """A started-before mark (no first-start tour over the window, which would
    take the keys) and the keyboard file whose keys play the decks."""
    data = os.path.join(home, "Documents", "QUAVEX")
    os.makedirs(os.path.join(data, "keyboard"), exist_ok=True)
    with open(os.path.join(data, "config.xml"), "w", encoding="utf-8") as config:
        config.write("<config/>\n")
    with open(os.path.join(data, "keyboard", "keyboard.xml"), "w", encoding="utf-8") as keyboard:
        keyboard.write(KEYBOARD_FILE)


def decks_playing(home):
    """How many decks the program's now-playing file names."""
    try:
        with open(os.path.join(home, "Documents", "QUAVEX", "playing.txt"), encoding="utf-8") as playing:
            return sum(1 for line in playing if line.strip())
    except FileNotFoundError:
        return 0


def press_play(pid, home):
    """Presses the play keys in the program's window until both decks play
    (a deck whose track is still loading does not take them yet)."""
    if not shutil.which("xdotool"):
        raise SystemExit("no xdotool: install it to start the decks")
    deadline = time.monotonic() + 60
    while decks_playing(home) < len(PLAY_KEYS):
        if time.monotonic() > deadline:
            raise SystemExit("the decks did not start playing (is a window manager running on the display?)")
        # The play action only ever starts a deck: a second press changes nothing.
        try:
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid), "--name", "^QUAVEX$",
                            "windowactivate", "--sync", "key", *PLAY_KEYS], stdout=subprocess.DEVNULL, timeout=20)
        except subprocess.TimeoutExpired:
            continue
        time.sleep(2)


def thread_times(pid):
    """Each thread's name, processor seconds and voluntary wake count."""
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as comm:
                name = comm.read().strip()
            with open(f"/proc/{pid}/task/{tid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/task/{tid}/status") as status:
                switches = next(int(field.split()[1]) for field in status if field.startswith("voluntary_ctxt_switches"))
        except (FileNotFoundError, ProcessLookupError, StopIteration):
            continue
        if tid == str(pid):
            name += " (interface thread)"
        threads[tid] = (name, (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), switches)
    return threads


def measure_process(pid, seconds):
    """The process's share of one core over `seconds`, and its threads' shares, the busiest first."""
    before, threads_before, started = cpu_seconds(pid), thread_times(pid), time.monotonic()
    time.sleep(seconds)
    used, threads_after = cpu_seconds(pid) - before, thread_times(pid)
    elapsed = time.monotonic() - started
    threads = []
    for tid, (name, cpu, wakes) in threads_after.items():
        if tid in threads_before:
            _, cpu_before, wakes_before = threads_before[tid]
            threads.append((100.0 * (cpu - cpu_before) / elapsed, name, (wakes - wakes_before) / elapsed))
    threads.sort(reverse=True)
    return 100.0 * used / elapsed, elapsed, threads, os.getloadavg()[0]


def measure(program, home, seconds, jack, playing):
    process = subprocess.Popen([program], env=program_environment(home), stderr=subprocess.PIPE, text=True)
    for line in process.stderr:
        if "main window shown" in line:
            break
    else:
        raise SystemExit("the program ended without showing its window")
    # The rest of its log goes nowhere, so that a full pipe never stops it.
    drain = subprocess.Popen(["cat"], stdin=process.stderr, stdout=subprocess.DEVNULL)
    try:
        if jack and not jack_client_ports():
            raise SystemExit("the program is not on the JACK dummy server")
        if playing:
            press_play(process.pid, home)
        time.sleep(SETTLE_SECONDS)
        return measure_process(process.pid, seconds)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=60)
        drain.wait(timeout=10)


def report(case, result, all_busy=False):
    percent, elapsed, threads, load = result
    print(f"processor use with the main window shown, {case}: {percent:.2f} % of one core over {elapsed:.0f} s "
          f"(load average {load:.1f})")
    shown = [thread for thread in threads if thread[0] >= BUSY_PERCENT] if all_busy else threads[:THREADS_SHOWN]
    for percent, name, wakes in shown:
        print(f"    {name}: {percent:.2f} %, {wakes:.0f} wakes/s")
    if all_busy:
        groups = {}
        for percent, name, _ in threads:
            groups.setdefault(name.rstrip("0123456789"), []).append(percent)
        for name, shares in sorted(groups.items(), key=lambda group: -sum(group[1])):
            if len(shares) > 1 and sum(shares) >= BUSY_PERCENT:
                print(f"    {len(shares)} threads {name}*: {sum(shares):.2f} % together")
    if all_busy and len(shown) < len(threads):
        print(f"    {len(threads) - len(shown)} other threads: {sum(t[0] for t in threads[len(shown):]):.2f} %")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--playing", action="store_true", help="two decks playing instead of the idle starts")
    parser.add_argument("--jack", action="store_true", help="play on a JACK dummy server of the script's own")
    parser.add_argument("--pid", type=int, help="measure this running process instead of starting the program")
    parser.add_argument("--tracks", metavar="FOLDER", help="only write the two playing tracks into FOLDER")
    parser.add_argument("program", nargs="?", default=os.path.join(root, "build", "main", "quavex"))
    parser.add_argument("seconds", nargs="?", type=float, default=30.0, help="the measuring period")
    arguments = parser.parse_args()
    if arguments.tracks:
        print("\n".join(write_tracks(arguments.tracks, PLAYING_TRACK_SECONDS)))
        return
    if arguments.pid:
        with open(f"/proc/{arguments.pid}/comm") as comm:
            name = comm.read().strip()
        report(f"process {arguments.pid} ({name})", measure_process(arguments.pid, arguments.seconds), True)
        return
    if not os.environ.get("DISPLAY"):
        raise SystemExit("no X server: run under xvfb-run -a")
    device = "JACK dummy server" if arguments.jack else "the program's own choice of device"
    with session_bus(), jack_dummy_server(arguments.jack):
        if arguments.playing:
            with tempfile.TemporaryDirectory() as home:
                load_at_start(home, write_tracks(os.path.join(home, "Music"), PLAYING_TRACK_SECONDS))
                play_at_start(home)
                result = measure(arguments.program, home, arguments.seconds, arguments.jack, True)
                report(f"two decks playing, {device}", result, True)
            return
        with tempfile.TemporaryDirectory() as home:
            report(f"nothing loaded, {device}", measure(arguments.program, home, arguments.seconds, arguments.jack,
                                                        False))
        with tempfile.TemporaryDirectory() as home:
            load_at_start(home, write_tracks(os.path.join(home, "Music"), TRACK_SECONDS))
            report(f"two decks loaded and paused, {device}",
                   measure(arguments.program, home, arguments.seconds, arguments.jack, False))


if __name__ == "__main__":
    main()
