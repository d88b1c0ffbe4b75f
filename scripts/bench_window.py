#!/usr/bin/env python3
"""Starts two builds of Kronvel.exe in turn under Wine and measures, side by
side, the first window's time (start until the window shows the panel's
colour) and the resident memory after the window has settled.

usage: bench_window.py RUNS SETTLE_SECONDS CONFIG_DIR EXE...

Needs DISPLAY and WINEPREFIX (scripts/bench sets them). CONFIG_DIR is the
settings folder inside the prefix: it is emptied before every start, so each
start has the defaults, unless KRONVEL_BENCH_CONFIG names a config.json to
start with."""
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

PANEL = 0x12131A  # COLOR_PANEL
INNER_W, INNER_H = 460, 720  # the first window's client area, in pixels at 96 DPI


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
    rect = screen.window("Kronvel")
    if rect is None:
        return False
    x, y, w, h = rect
    frame = max(0, (w - INNER_W) // 2)  # Wine's own frame, when the X window has one
    return screen.pixel(x + frame + 8, y + h - frame - INNER_H + 300) == PANEL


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


def start_once(screen, exe, settle, config_dir):
    shutil.rmtree(config_dir, ignore_errors=True)
    if os.environ.get("KRONVEL_BENCH_CONFIG"):
        os.makedirs(config_dir)
        shutil.copy(os.environ["KRONVEL_BENCH_CONFIG"], os.path.join(config_dir, "config.json"))
    start = time.monotonic()
    proc = subprocess.Popen(["wine", exe], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        while not panel_drawn(screen):
            if proc.poll() is not None or time.monotonic() - start > 60:
                sys.exit(f"bench_window: {exe} showed no window")
            time.sleep(0.002)
        shown = time.monotonic() - start
        time.sleep(settle)
        if not ours(proc.pid, exe):
            sys.exit(f"bench_window: process {proc.pid} is not {exe}")
        return shown, vm_rss_kib(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        # The next start must not find this window (or hand over to it).
        end = time.monotonic() + 10
        while screen.window("Kronvel") is not None and time.monotonic() < end:
            time.sleep(0.05)


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    runs, settle, config_dir, exes = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4:]
    screen = Screen()
    start_once(screen, exes[0], 0, config_dir)  # Wine's own processes start with the first window
    results = {exe: ([], []) for exe in exes}
    for run in range(runs):
        order = exes if run % 2 == 0 else exes[::-1]  # neither build always goes first
        for exe in order:
            shown, rss = start_once(screen, exe, settle, config_dir)
            results[exe][0].append(shown)
            results[exe][1].append(rss)
            print(f"run {run + 1}: {exe}: window {shown * 1000:.0f} ms, VmRSS {rss / 1024:.1f} MiB", flush=True)
    base_time = statistics.median(results[exes[0]][0])
    base_rss = statistics.median(results[exes[0]][1])
    print(f"\nmedians of {runs} runs (first build = 100 %):")
    for exe in exes:
        times, rss = results[exe]
        t, r = statistics.median(times), statistics.median(rss)
        print(f"  {exe}\n    first window {t * 1000:7.0f} ms ({t / base_time * 100:6.1f} %)"
              f"   VmRSS {r / 1024:7.1f} MiB ({r / base_rss * 100:6.1f} %)")


if __name__ == "__main__":
    main()
