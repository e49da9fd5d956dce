#!/usr/bin/env python3
"""Presses keys on the X display as a keyboard would: XTEST fake key events into the window
that has the focus. Usage: press-keys.py [--focus <window id>] <key> [<key> ...] with X keysym
names such as Escape, Tab, space, Return, or a modifier and a key joined by "+", e.g.
shift+Tab. --focus first gives the keyboard focus to that window, as a window manager gives it
to a window that opens. (DISPLAY names the display.)"""
import ctypes
import subprocess
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetInputFocus.argtypes = [
    ctypes.c_void_p,
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_int),
]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

MODIFIERS = {"shift": "Shift_L", "ctrl": "Control_L", "alt": "Alt_L"}

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open display")


def keycode(name):
    keysym = x11.XStringToKeysym(name.encode())
    code = x11.XKeysymToKeycode(display, keysym) if keysym else 0
    if not code:
        sys.exit(f"no key for {name}")
    return code




def focused_window():
    window = ctypes.c_ulong()
    revert = ctypes.c_int()
    x11.XGetInputFocus(display, ctypes.byref(window), ctypes.byref(revert))
    return window.value


def viewable(window):
    info = subprocess.run(["xwininfo", "-id", hex(window)], capture_output=True, text=True)
    return "Map State: IsViewable" in info.stdout


keys = sys.argv[1:]
if keys[:1] == ["--focus"]:
    REVERT_TO_PARENT = 2
    target = int(keys[1], 0)
    # A window takes the focus only once it is on screen.
    deadline = time.monotonic() + 30
    while not viewable(target):
        if time.monotonic() > deadline:
            sys.exit(f"window {target:#x} never came on screen")
    x11.XSetInputFocus(display, target, REVERT_TO_PARENT, 0)
    x11.XSync(display, 0)
    # Keys go where the server has put the focus: wait until it is the window's.
    deadline = time.monotonic() + 30
    while focused_window() != target:
        if time.monotonic() > deadline:
            sys.exit(f"the focus never went to window {target:#x}")
        x11.XSetInputFocus(display, target, REVERT_TO_PARENT, 0)
        x11.XSync(display, 0)
    keys = keys[2:]

for chord in keys:
    *mods, key = chord.split("+")
    codes = [keycode(MODIFIERS.get(m, m)) for m in mods] + [keycode(key)]
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
    # Each chord is in the server before the next one is sent.
    x11.XSync(display, 0)
x11.XCloseDisplay(display)
