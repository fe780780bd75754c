"""Starts the real program under Xvfb with a tape made at test time, checks
that its window shows the running game, closes the window as a window
manager would (WM_DELETE_WINDOW) and expects a clean exit.

Run inside xvfb-run: python3 xvfb_smoke.py PROGRAM WORKDIR
The game's yellow paper, red border and blue text must show at 1:1.
"""
import ctypes
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_image import XwdImage  # noqa: E402

TITLE = b"Korvel PC Tool v0.6"
GAME = """10 BORDER 2: PAPER 6: INK 1: CLS
20 PRINT AT 10,8;"KORVEL SMOKE"
30 GO TO 30
"""


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class X:
    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.POINTER(XEvent)]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.d = self.lib.XOpenDisplay(None)
        if not self.d:
            raise RuntimeError("no X display")

    def find(self, window, title):
        name = ctypes.c_char_p()
        if self.lib.XFetchName(self.d, window, ctypes.byref(name)) and name.value:
            found = name.value == title
            self.lib.XFree(name)
            if found:
                return window
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        n = ctypes.c_uint()
        if not self.lib.XQueryTree(self.d, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(n)):
            return None
        try:
            for i in range(n.value):
                w = self.find(children[i], title)
                if w:
                    return w
        finally:
            if children:
                self.lib.XFree(children)
        return None

    def close_window(self, window):
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = self.lib.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = self.lib.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.d, window, 0, 0, ctypes.byref(ev))
        self.lib.XFlush(self.d)


def grab(workdir):
    path = os.path.join(workdir, "screen.xwd")
    subprocess.run(["xwd", "-root", "-silent", "-out", path], check=True)
    with open(path, "rb") as f:
        return XwdImage(f.read())


def bbox(img, colour, step=2):
    xs, ys, count = [], [], 0
    for y in range(0, img.height, step):
        for x in range(0, img.width, step):
            if img.pixel(x, y) == colour:
                xs.append(x)
                ys.append(y)
                count += 1
    if not count:
        return 0, None
    return count, (min(xs), min(ys), max(xs), max(ys))


def check_tape(img):
    """The game's picture at 1:1: 768 x 528 of yellow paper (the last two
    character rows are the editor's, in the border colour), red border
    around it, blue text inside, where PRINT AT 10,8 puts its ink (a small
    change, which reaches the window by another way than the whole screen)."""
    yellow_n, yellow = bbox(img, (224, 224, 0))
    red_n, red = bbox(img, (224, 0, 0))
    blue_n, blue = bbox(img, (0, 0, 224), step=1)
    problems = []
    if not yellow:
        return ["no yellow paper on screen"]
    w, h = yellow[2] - yellow[0] + 2, yellow[3] - yellow[1] + 2
    if abs(w - 768) > 2 or abs(h - 528) > 2:
        problems.append("paper is %dx%d, not 768x528" % (w, h))
    if not red or red[0] > yellow[0] - 10 or red[2] < yellow[2] + 10:
        problems.append("no red border around the paper")
    if not blue or blue_n < 300 or not (yellow[0] < blue[0] and blue[2] < yellow[2]):
        problems.append("no blue text on the paper")
    else:
        # The ink of "KORVEL SMOKE": Spectrum pixels 65..158 across, 81..86 down, three times as large.
        place = (blue[0] - yellow[0], blue[1] - yellow[1], blue[2] - yellow[0], blue[3] - yellow[1])
        if any(abs(got - want) > 2 for got, want in zip(place, (195, 243, 476, 260))):
            problems.append("text at %s from the paper's corner, not (195, 243, 476, 260)" % (place,))
    return problems


def run_and_check(args, workdir, check, what):
    """Runs the program with args until check(screen image) reports no
    problems (at most 60 s), then closes its window as a window manager would
    and expects a clean exit. Returns the process exit code for the test."""
    env = dict(os.environ)
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    # A real X window: an offscreen platform from the caller's environment would never show one.
    env["QT_QPA_PLATFORM"] = "xcb"

    proc = subprocess.Popen(args, env=env)
    x = X()
    try:
        window, img, problems, deadline = None, None, ["window never appeared"], time.time() + 60
        while time.time() < deadline:
            time.sleep(1)
            if proc.poll() is not None:
                print("program ended early with", proc.returncode)
                return 1
            window = window or x.find(x.lib.XDefaultRootWindow(x.d), TITLE)
            if not window:
                continue
            img = grab(workdir)
            problems = check(img)
            if not problems:
                break
        if problems:
            if img is not None:
                img.write_png(os.path.join(workdir, "failed.png"))
            print("%s check failed:" % what, "; ".join(problems[:8]),
                  "(see %s)" % os.path.join(workdir, "failed.png"))
            proc.kill()
            proc.wait()
            return 1
        x.close_window(window)
        try:
            rc = proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            print("program did not exit after its window was closed")
            proc.kill()
            proc.wait()
            return 1
        if rc != 0:
            print("program exited with", rc)
            return 1
        print("%s test passed" % what)
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        x.lib.XCloseDisplay(x.d)


def main():
    program, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    bas = os.path.join(workdir, "game.bas")
    tap = os.path.join(workdir, "game.tap")
    with open(bas, "w") as f:
        f.write(GAME)
    subprocess.run(["zmakebas", "-a", "10", "-n", "SMOKE", "-o", tap, bas], check=True)
    return run_and_check([program, tap], workdir, check_tape, "smoke")


if __name__ == "__main__":
    sys.exit(main())
