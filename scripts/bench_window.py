#!/usr/bin/env python3
"""Starts Dear ImGui's own bare example and two builds of Kronvel.exe in turn
under Wine and measures, side by side, the first window's time (start until
the window shows its first picture) and the resident memory after the window
has settled.

usage: bench_window.py RUNS SETTLE_SECONDS CONFIG_DIR EXAMPLE.exe OTHER.exe THIS.exe

Needs DISPLAY and WINEPREFIX (scripts/bench sets them) and no persistent
wineserver: before each start the prefix's wineserver ends, so every start
finds the same Wine state. CONFIG_DIR is Kronvel's settings folder inside the
prefix: it is emptied before every start, so each start has the defaults,
unless KRONVEL_BENCH_CONFIG names a config.json to start with. Each start
also gets an empty working folder (the example writes its imgui.ini there)."""
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

KRONVEL_TITLE = "Kronvel"
PANEL = 0x12131A  # COLOR_PANEL
INNER_W, INNER_H = 460, 720  # the first window's client area, in pixels at 96 DPI
EXAMPLE_TITLE = "Dear ImGui DirectX11 Example"
EXAMPLE_CLEAR = 0x738C99  # its clear colour, ImVec4(0.45, 0.55, 0.60, 1), as the screen shows it
# Above and left of the demo's windows (at 60,60 and 650,20 in the client
# area), inside the client area whether or not the X window has Wine's frame.
EXAMPLE_SPOT = (30, 40)


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Screen:
    """The X display, read directly: a look costs well under a millisecond."""

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        # A window that goes between two calls is an X error; Xlib's own handler would end us.
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self._handler)
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit("bench_window: no X display")
        self.root = x.XDefaultRootWindow(self.display)

    def window(self, title):
        """(x, y, width, height) of a shown top-level window with this title, or None."""
        x, d = self.x, self.display
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(d, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(count)):
            return None
        found = None
        for i in range(count.value):
            name = ctypes.c_char_p()
            if not x.XFetchName(d, children[i], ctypes.byref(name)) or name.value is None:
                continue
            matches = name.value == title.encode()
            x.XFree(name)
            attrs = XWindowAttributes()
            if matches and x.XGetWindowAttributes(d, children[i], ctypes.byref(attrs)) and attrs.map_state == 2:
                found = (attrs.x, attrs.y, attrs.width, attrs.height)
        if children:
            x.XFree(children)
        return found

    def pixel(self, px, py):
        image = self.x.XGetImage(self.display, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        return None if not image else self.x.XGetPixel(image, 0, 0) & 0xFFFFFF


def panel_drawn(screen):
    """The window is shown and its first picture is on the screen: the panel's
    colour where lib.sh's k_start_focused looks for it."""
    rect = screen.window(KRONVEL_TITLE)
    if rect is None:
        return False
    x, y, w, h = rect
    frame = max(0, (w - INNER_W) // 2)  # Wine's own frame, when the X window has one
    return screen.pixel(x + frame + 8, y + h - frame - INNER_H + 300) == PANEL


def example_drawn(screen):
    """The example's window is shown with its clear colour: its first picture
    (the demo's windows come a frame later)."""
    rect = screen.window(EXAMPLE_TITLE)
    return rect is not None and screen.pixel(rect[0] + EXAMPLE_SPOT[0], rect[1] + EXAMPLE_SPOT[1]) == EXAMPLE_CLEAR


def ours(pid, exe):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return exe.encode() in f.read()
    except OSError:
        return False


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wine_gone():
    """Waits until the prefix's wineserver, and with it every Wine process of
    the prefix, has ended."""
    try:
        subprocess.run(["wineserver", "-w"], check=True, timeout=120)
    except subprocess.TimeoutExpired:
        sys.exit("bench_window: the prefix's wineserver does not end (a persistent one, from scripts/test?)")


class Program:
    def __init__(self, label, exe, title, drawn):
        self.label, self.exe, self.title, self.drawn = label, exe, title, drawn
        self.times, self.rss = [], []


def start_once(screen, program, settle, config_dir, titles):
    # Every start finds the same Wine state: no server, no window left.
    wine_gone()
    left = [t for t in titles if screen.window(t) is not None]
    if left:
        sys.exit(f"bench_window: a window of an earlier start is still shown: {', '.join(left)}")
    shutil.rmtree(config_dir, ignore_errors=True)
    if os.environ.get("KRONVEL_BENCH_CONFIG"):
        os.makedirs(config_dir)
        shutil.copy(os.environ["KRONVEL_BENCH_CONFIG"], os.path.join(config_dir, "config.json"))
    with tempfile.TemporaryDirectory(prefix="bench-window-") as cwd:
        start = time.monotonic()
        proc = subprocess.Popen(["wine", program.exe], cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while not program.drawn(screen):
                if proc.poll() is not None or time.monotonic() - start > 60:
                    sys.exit(f"bench_window: {program.exe} showed no window")
                time.sleep(0.002)
            shown = time.monotonic() - start
            time.sleep(settle)
            if not ours(proc.pid, program.exe):
                sys.exit(f"bench_window: process {proc.pid} is not {program.exe}")
            return shown, vm_rss_kib(proc.pid)
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(30)
            except subprocess.TimeoutExpired:
                print(f"bench_window: {program.exe} outlived SIGTERM; killed", file=sys.stderr)
                proc.kill()
                proc.wait()


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    runs, settle, config_dir = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    example = Program("the example", sys.argv[4], EXAMPLE_TITLE, example_drawn)
    builds = [Program("other build", sys.argv[5], KRONVEL_TITLE, panel_drawn),
              Program("this build", sys.argv[6], KRONVEL_TITLE, panel_drawn)]
    programs = [example] + builds
    titles = sorted({p.title for p in programs})
    screen = Screen()
    for program in programs:  # untimed: a program's first start reads its files from disk
        start_once(screen, program, 0, config_dir, titles)
    for run in range(runs):
        order = [example] + (builds if run % 2 == 0 else builds[::-1])  # neither build always first
        for program in order:
            shown, rss = start_once(screen, program, settle, config_dir, titles)
            program.times.append(shown)
            program.rss.append(rss)
            print(f"run {run + 1}: {program.label}: window {shown * 1000:.0f} ms, VmRSS {rss / 1024:.1f} MiB",
                  flush=True)
    example_rss = statistics.median(example.rss)
    base_time, base_rss = statistics.median(builds[0].times), statistics.median(builds[0].rss)
    print(f"\nmedians of {runs} runs (other build = 100 %):")
    for program in programs:
        t, r = statistics.median(program.times), statistics.median(program.rss)
        line = f"  {program.label}: {program.exe}\n    first window {t * 1000:7.0f} ms"
        if program is example:
            line += f"{'':11}   VmRSS {r / 1024:7.1f} MiB"
        else:
            line += (f" ({t / base_time * 100:6.1f} %)   VmRSS {r / 1024:7.1f} MiB ({r / base_rss * 100:6.1f} %,"
                     f" {r / example_rss:.2f} × the example)")
        print(line)


if __name__ == "__main__":
    main()
