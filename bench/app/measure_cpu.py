"""Measures the CPU use of the whole program running a game under Xvfb.

Not a test: run it by hand on a Release build and read the figure.
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/app/measure_cpu.py build-release/korvel-pc-tool [SECONDS]

A BASIC game made with zmakebas moves a star across the screen with a
beep per step, so the picture, the beeper and the sound output all work.
"""
import os
import subprocess
import sys
import tempfile
import time

GAME = """10 BORDER 1: PAPER 0: INK 6: CLS
20 FOR i=0 TO 31: PRINT AT 10,i;"*": BEEP .01,i: PRINT AT 10,i;" ": NEXT i
30 GO TO 20
"""


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def main():
    program = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    with tempfile.TemporaryDirectory() as tmp:
        bas, tap = os.path.join(tmp, "game.bas"), os.path.join(tmp, "game.tap")
        with open(bas, "w") as f:
            f.write(GAME)
        subprocess.run(["zmakebas", "-a", "10", "-n", "CPU", "-o", tap, bas], check=True)
        env = dict(os.environ)
        env.setdefault("SDL_AUDIODRIVER", "dummy")  # sound is mixed and queued as with a device
        proc = subprocess.Popen([program, tap], env=env, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)  # start-up and the tape load
            c0, t0 = cpu_seconds(proc.pid), time.monotonic()
            time.sleep(seconds)
            c1, t1 = cpu_seconds(proc.pid), time.monotonic()
        finally:
            proc.terminate()
            proc.wait(timeout=20)
    share = 100.0 * (c1 - c0) / (t1 - t0)
    print("CPU over %.1f s of play: %.2f s, %.1f%% of one core" % (t1 - t0, c1 - c0, share))
    return 0


if __name__ == "__main__":
    sys.exit(main())
