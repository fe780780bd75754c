"""Measures the CPU use of the whole program running a game under Xvfb.

Not a test: run it by hand on a Release build and read the figure.
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/app/measure_cpu.py build-release/korvel-pc-tool [SECONDS]

A BASIC game made with zmakebas moves a star across the screen with a
beep per step, so the picture, the beeper and the sound output all work.

The FX case runs the same game with the display effects on:
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/app/measure_cpu.py --fx \
        [--tool build-release/bench/app/kvl_make_fx_package] build-release/korvel-pc-tool [SECONDS]
kvl_make_fx_package (built with KVL_BUILD_BENCH) turns the game into a
package the way a user would: a project with one background (a test card
made here with cjpeg), a palette preset, the edge shader, the foreground at
50% (byte 101) and the FX manager's At Start showing the background with the
black paper transparent. The program opens that .kpk from its command line.
--tool defaults to bench/app/kvl_make_fx_package beside the program, then
build-release's; any build of the tool serves any build of the program.

--shot FILE.png saves the Xvfb screen (xwd) after the start-up, to check by
eye what ran: in the FX case the test card shows through the black paper at
half opacity and the star has shaded edges.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

GAME = """10 BORDER 1: PAPER 0: INK 6: CLS
20 FOR i=0 TO 31: PRINT AT 10,i;"*": BEEP .01,i: PRINT AT 10,i;" ": NEXT i
30 GO TO 20
"""

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def write_test_card(path):
    """A 1024x600 JPEG of colour ramps and a checker, easy to tell from the game."""
    w, h = 1024, 600
    rows = []
    for y in range(h):
        g = y * 255 // h
        row = bytearray(3 * w)
        for x in range(w):
            row[3 * x] = x * 255 // w
            row[3 * x + 1] = g
            row[3 * x + 2] = 255 if ((x >> 6) + (y >> 6)) & 1 else 60
        rows.append(bytes(row))
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h) + b"".join(rows))
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "85", ppm], stdout=out, check=True)


def find_tool(program, given):
    if given:
        return given
    candidates = [
        os.path.join(os.path.dirname(os.path.abspath(program)), "bench", "app", "kvl_make_fx_package"),
        os.path.join(HERE, "..", "..", "build-release", "bench", "app", "kvl_make_fx_package"),
    ]
    for c in candidates:
        if os.access(c, os.X_OK):
            return c
    sys.exit("kvl_make_fx_package not found; build with KVL_BUILD_BENCH=ON or give --tool")


def save_screen_png(path):
    """The X screen through xwd, written as PNG by the tests' XWD reader."""
    sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "app"))
    from xwd_image import XwdImage
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, check=True).stdout
    XwdImage(xwd).write_png(path)


def main():
    parser = argparse.ArgumentParser(description="CPU use of the running program under Xvfb")
    parser.add_argument("program")
    parser.add_argument("seconds", nargs="?", type=float, default=20.0)
    parser.add_argument("--fx", action="store_true", help="palette, shader, foreground 50%%, background")
    parser.add_argument("--tool", help="kvl_make_fx_package to build the FX package with")
    parser.add_argument("--shot", help="save the screen after the start-up as this PNG file")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        bas, tap = os.path.join(tmp, "game.bas"), os.path.join(tmp, "game.tap")
        with open(bas, "w") as f:
            f.write(GAME)
        subprocess.run(["zmakebas", "-a", "10", "-n", "CPU", "-o", tap, bas], check=True)
        opened = tap
        if args.fx:
            card = os.path.join(tmp, "card.jpg")
            write_test_card(card)
            subprocess.run([find_tool(args.program, args.tool), tap, card, os.path.join(tmp, "fx")],
                           check=True, stdout=subprocess.DEVNULL)
            opened = os.path.join(tmp, "fx.kpk")
        env = dict(os.environ)
        env.setdefault("SDL_AUDIODRIVER", "dummy")  # sound is mixed and queued as with a device
        proc = subprocess.Popen([args.program, opened], env=env, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)  # start-up and the tape load
            if args.shot:
                save_screen_png(args.shot)
            c0, t0 = cpu_seconds(proc.pid), time.monotonic()
            time.sleep(args.seconds)
            c1, t1 = cpu_seconds(proc.pid), time.monotonic()
        finally:
            proc.terminate()
            proc.wait(timeout=20)
    share = 100.0 * (c1 - c0) / (t1 - t0)
    case = " with FX" if args.fx else ""
    print("CPU over %.1f s of play%s: %.2f s, %.1f%% of one core" % (t1 - t0, case, c1 - c0, share))
    return 0


if __name__ == "__main__":
    sys.exit(main())
