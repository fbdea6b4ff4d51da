#!/usr/bin/env python3
"""Minimises a window of the X server of $DISPLAY the way a window manager does: marks it
iconic (WM_STATE) and unmaps it. For an X server without a window manager.

    x_minimise.py <window id>
"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x11.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

ICONIC_STATE = 3
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("x_minimise: cannot open the display")
window = int(sys.argv[1], 0)
wm_state = x11.XInternAtom(display, b"WM_STATE", 0)
state = (ctypes.c_long * 2)(ICONIC_STATE, 0)
x11.XChangeProperty(display, window, wm_state, wm_state, 32, 0, state, 2)  # PropModeReplace
x11.XUnmapWindow(display, window)
x11.XFlush(display)
x11.XCloseDisplay(display)
