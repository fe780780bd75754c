"""Checks that the running program's sound does not underrun.

Not a test: run it by hand on a Release build under Xvfb.
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/app/check_sound.py build-release/korvel-pc-tool [SECONDS]

A 128K BASIC game made with zmakebas sets the AY's channel A to a constant
tone (OUT 65533/49149) and then moves a star across the screen for ever, so
the sound never falls silent while the picture changes once the tone has
started (its first edges; the start-up's silence before does not count).
The program runs for SECONDS (default 60) with SDL's disk audio driver,
which writes what the device plays (48 kHz, signed 16-bit, mono) to a file.
Read back, the output is checked for:
  - underruns: runs of exactly-zero samples longer than --gap-ms (default
    5 ms) after the tone first sounds; the device plays zeros when the
    program's queue runs dry (the tone's half-waves are far shorter);
  - the count of samples played against the real-time count at 48 kHz over
    the same time. SDL's disk driver paces itself with sleeps and runs 2-4%
    slow on its own (more on a loaded machine), so only a loss well beyond
    that says something.
The exit status is 1 when an underrun was found.

To see that the check catches faults:
  --stall-ms MS   halfway, stops only the program's main thread (the one that
                  feeds the sound) for MS ms, as a frame that takes that long
                  would: the device runs dry and an underrun is reported.
  --sigstop-ms MS halfway, stops the whole process (SIGSTOP/SIGCONT). The
                  disk driver's thread stops with it, so no silence is
                  written (a real device would underrun); only the count
                  drops by about MS ms, which the driver's drift can hide.
--keep FILE keeps the raw output.
"""
import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GAME = """10 OUT 65533,7: OUT 49149,62: OUT 65533,8: OUT 49149,15
20 OUT 65533,0: OUT 49149,100: OUT 65533,1: OUT 49149,0
30 BORDER 1: PAPER 0: INK 6: CLS
40 FOR i=0 TO 31: PRINT AT 10,i;"*": PRINT AT 10,i;" ": NEXT i
50 GO TO 40
"""

RATE = 48000

PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
WALL = 0x40000000


def stall_thread(tid, seconds):
    """Stops one thread (not its process) for a while through ptrace."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

    def call(request):
        if libc.ptrace(request, tid, None, None) == -1:
            err = ctypes.get_errno()
            raise OSError(err, "ptrace: " + os.strerror(err))

    call(PTRACE_SEIZE)
    call(PTRACE_INTERRUPT)
    os.waitpid(tid, WALL)
    time.sleep(seconds)
    call(PTRACE_DETACH)


def silent_runs(samples, start, min_len):
    """(first index, length) of each run of zeros of at least min_len from start."""
    runs = []
    i, n = start, len(samples)
    while i < n:
        if samples[i] != 0:
            i += 1
            continue
        j = i
        while j < n and samples[j] == 0:
            j += 1
        if j - i >= min_len:
            runs.append((i, j - i))
        i = j
    return runs


def tone_start(samples):
    """Index of the tone's first edge: ten steps of over 1000 within 20 ms.

    Before it the device may play the start-up's silence and the beeper's
    settling, which are not underruns."""
    edges = [i for i in range(1, len(samples)) if abs(samples[i] - samples[i - 1]) > 1000]
    for k in range(len(edges) - 9):
        if edges[k + 9] - edges[k] < RATE // 50:
            return edges[k]
    return None


def wait_for_file(path, proc, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if os.path.exists(path):
            return time.monotonic()
        if proc.poll() is not None:
            break
        time.sleep(0.005)
    sys.exit("the program opened no audio device (no %s)" % path)


def main():
    parser = argparse.ArgumentParser(description="sound underruns of the running program")
    parser.add_argument("program")
    parser.add_argument("seconds", nargs="?", type=float, default=60.0)
    parser.add_argument("--gap-ms", type=float, default=5.0, help="shortest silence counted (ms)")
    parser.add_argument("--stall-ms", type=float, help="stop the main thread this long halfway")
    parser.add_argument("--sigstop-ms", type=float, help="stop the whole process this long halfway")
    parser.add_argument("--keep", help="copy the raw 48 kHz s16 mono output here")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        bas, tap = os.path.join(tmp, "tone.bas"), os.path.join(tmp, "tone.tap")
        raw = os.path.join(tmp, "sound.raw")
        with open(bas, "w") as f:
            f.write(GAME)
        subprocess.run(["zmakebas", "-a", "10", "-n", "TONE", "-o", tap, bas], check=True)
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
        proc = subprocess.Popen([args.program, tap], env=env, stderr=subprocess.DEVNULL)
        try:
            t_open = wait_for_file(raw, proc, 20)
            half = args.seconds / 2
            time.sleep(half)
            if args.stall_ms:
                stall_thread(proc.pid, args.stall_ms / 1000)
            if args.sigstop_ms:
                proc.send_signal(signal.SIGSTOP)
                time.sleep(args.sigstop_ms / 1000)
                proc.send_signal(signal.SIGCONT)
            time.sleep(max(0.0, t_open + args.seconds - time.monotonic()))
            # What was written up to now; the close's own silence comes after.
            size, t_end = os.path.getsize(raw), time.monotonic()
        finally:
            proc.terminate()
            proc.wait(timeout=20)
        with open(raw, "rb") as f:
            data = f.read(size - size % 2)
        if args.keep:
            shutil.copyfile(raw, args.keep)

    samples = memoryview(data).cast("h")
    n = len(samples)
    start = tone_start(samples)
    expected = (t_end - t_open) * RATE
    print("device wrote %d samples in %.1f s; real time at 48 kHz is %d (%.2f%%)"
          % (n, t_end - t_open, expected, 100.0 * n / expected if expected else 0))
    if start is None:
        print("no sound at all: the tone never started")
        return 1
    runs = silent_runs(samples, start, int(args.gap_ms * RATE / 1000))
    played = n - start
    print("tone from %.2f s: %d samples played (%.1f s)" % (start / RATE, played, played / RATE))
    for first, length in runs:
        print("  underrun at %.3f s: %.1f ms of silence" % ((first - start) / RATE, 1000.0 * length / RATE))
    total = sum(length for _, length in runs)
    print("underruns: %d, %.1f ms of silence in all" % (len(runs), 1000.0 * total / RATE))
    return 1 if runs else 0


if __name__ == "__main__":
    sys.exit(main())
