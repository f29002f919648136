#!/usr/bin/python3
"""Draws every embedded PNG of the plug-in into resources/.

Run from anywhere, with Debian's Python and its python3-cairo, python3-numpy and python3-pil
(the pyenv `python3` on PATH may lack them), and the Inter font (fonts-inter) installed:

    /usr/bin/python3 tools/artwork/generate.py [--only NAME ...] [--out DIR]

The output is deterministic: every random texture comes from a fixed seed, and the PNGs are
written with zlib level 9. The builds never run this script; its outputs are committed.

    knob_strip_{freq,gain,main,other}.png   128 x 19200: 150 knob frames of 128 x 128
    panel_bg.png                            3048 x 1360: the full editor at twice its size
    panel_bg_compact.png                    3048 x 808:  the compact editor at twice its size
    vu_bezel_real.png                       750 x 500:   bezel, transparent window
    vu_face_real_{mono,st}_{off,on}.png     626 x 301 (mono), 626 x 295 (stereo): faces
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import knobs  # noqa: E402
import panel  # noqa: E402
import vu  # noqa: E402
from common import save_png  # noqa: E402

DEFAULT_OUT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))

ASSETS = {
    "knob_strip_freq.png": lambda: knobs.render_strip("freq", seed=101),
    "knob_strip_gain.png": lambda: knobs.render_strip("gain", seed=102),
    "knob_strip_main.png": lambda: knobs.render_strip("main", seed=103),
    "knob_strip_other.png": lambda: knobs.render_strip("other", seed=104),
    "panel_bg.png": lambda: panel.render_panel(compact=False, seed=201),
    "panel_bg_compact.png": lambda: panel.render_panel(compact=True, seed=201),
    "vu_bezel_real.png": lambda: vu.render_bezel(seed=301),
    "vu_face_real_mono_off.png": lambda: vu.render_face(stereo=False, lamp_on=False, seed=311),
    "vu_face_real_mono_on.png": lambda: vu.render_face(stereo=False, lamp_on=True, seed=311),
    "vu_face_real_st_off.png": lambda: vu.render_face(stereo=True, lamp_on=False, seed=312),
    "vu_face_real_st_on.png": lambda: vu.render_face(stereo=True, lamp_on=True, seed=312),
}

SIZES = {
    "knob_strip_freq.png": (128, 19200), "knob_strip_gain.png": (128, 19200),
    "knob_strip_main.png": (128, 19200), "knob_strip_other.png": (128, 19200),
    "panel_bg.png": (3048, 1360), "panel_bg_compact.png": (3048, 808),
    "vu_bezel_real.png": (750, 500),
    "vu_face_real_mono_off.png": (626, 301), "vu_face_real_mono_on.png": (626, 301),
    "vu_face_real_st_off.png": (626, 295), "vu_face_real_st_on.png": (626, 295),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", nargs="*", help="file names to draw (default: all)")
    parser.add_argument("--out", default=DEFAULT_OUT, help="output folder (default: resources/)")
    args = parser.parse_args()

    names = args.only or list(ASSETS)
    total = 0
    for name in names:
        if name not in ASSETS:
            parser.error("unknown asset " + name)
        rgba = ASSETS[name]()
        height, width = rgba.shape[:2]
        if (width, height) != SIZES[name]:
            raise SystemExit("%s: drew %d x %d, expected %d x %d" % (name, width, height, *SIZES[name]))
        path = os.path.join(args.out, name)
        save_png(path, rgba)
        size = os.path.getsize(path)
        total += size
        print("%-28s %5d x %-5d %9d bytes" % (name, width, height, size), flush=True)
    print("total %d bytes" % total)


if __name__ == "__main__":
    main()
