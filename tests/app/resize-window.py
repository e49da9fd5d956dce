#!/usr/bin/env python3
"""Resizes an X11 window as a user dragging its corner would. Usage: resize-window.py <window id,
e.g. 0x200010> <width> <height> in device pixels (DISPLAY names the display). Needs no window
manager."""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open display")
x11.XResizeWindow(display, int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3]))
x11.XSync(display, 0)
x11.XCloseDisplay(display)
