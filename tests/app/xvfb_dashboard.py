"""Starts the real program under Xvfb with a dashboard project made at test
time and checks that the console shows its dashboard screen at 1:1: the
header bar 796 pixels wide across the console screen's columns, and the two
tiles' title images (red, then blue) framed at their places beside the
external-storage icon. Closes the window and expects a clean exit.

Run inside xvfb-run: python3 xvfb_dashboard.py PROGRAM FIXTURE_MAKER WORKDIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_smoke import bbox, run_and_check  # noqa: E402

HEADER = (22, 34, 41)
FRAME = (235, 235, 235)


def check_dashboard(img):
    n, header = bbox(img, HEADER, step=1)
    if not header:
        return ["no header bar on screen"]
    x0, y0 = header[0], header[1]
    problems = []
    w, h = header[2] - x0 + 1, header[3] - y0 + 1
    if w != 796 or h != 32:
        problems.append("header bar is %dx%d, not 796x32" % (w, h))
    # Tile k stands in place k + 1: image at (x0 + 265 (k + 1) + 58, y0 + 60), 144 x 208 with a 2-pixel frame.
    for k, colour in enumerate([(255, 0, 0), (0, 0, 255)]):
        left, top = x0 + 265 * (k + 1) + 58, y0 + 60
        for (x, y) in [(left + 2, top + 2), (left + 141, top + 205), (left + 72, top + 104)]:
            if img.pixel(x, y) != colour:
                problems.append("tile %d: %s at (%d, %d), not %s" % (k, img.pixel(x, y), x - x0, y - y0, colour))
        for (x, y) in [(left, top), (left + 143, top + 207), (left + 1, top + 100)]:
            if img.pixel(x, y) != FRAME:
                problems.append("tile %d: no frame at (%d, %d)" % (k, x - x0, y - y0))
    # Left of the first place the screen is black below the header (no tab on page 1 of 1).
    if img.pixel(x0 + 10, y0 + 300) != (0, 0, 0):
        problems.append("a tab or something else stands at the left edge")
    return problems


def main():
    program, maker, workdir = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(workdir, exist_ok=True)
    subprocess.run([maker, workdir], check=True)
    return run_and_check([program, os.path.join(workdir, "fixture.kvldash")], workdir, check_dashboard,
                         "dashboard screenshot")


if __name__ == "__main__":
    sys.exit(main())
