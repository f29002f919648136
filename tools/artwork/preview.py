"""Contact sheet of the generated artwork as the plug-in shows it, for a person to look at.

Composes the committed PNGs the way the editor draws them (panel at its design size, knobs at
their drawn size with ticks omitted, the VU meter with bezel, face and a needle) at 100 % and
200 %, and writes preview PNGs next to the given output path. Run from the repository root:

    /usr/bin/python3 tools/artwork/preview.py /tmp/artwork_preview.png

ARTWORK_DIR=/some/folder reads the PNGs from another folder than resources/.
"""

import math
import os
import sys

sys.dont_write_bytecode = True

import numpy as np
from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vu  # noqa: E402

RES = os.environ.get("ARTWORK_DIR",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))


def load(name):
    return Image.open(os.path.join(RES, name)).convert("RGBA")


def shrink(img, size):
    """Halve repeatedly, then one final high-quality resample: what the plug-in does."""
    w, h = img.size
    while w >= size[0] * 2 and h >= size[1] * 2:
        w, h = w // 2, h // 2
        img = img.resize((w, h), Image.BOX)
    return img.resize(size, Image.LANCZOS)


def draw_vu(canvas, scale, left, top, stereo, lamp_on, db_values):
    width, height = 187, 200 if stereo else 100
    bezel = load("vu_bezel_real.png")
    kind = "st" if stereo else "mono"
    face = load("vu_face_real_%s_%s.png" % (kind, "on" if lamp_on else "off"))
    faces = []
    w, h = width - 2, height - 2
    if stereo:
        upper = (h - 6) * 0.5
        faces = [(1, 1, w, upper), (1, 1 + upper + 6, w, h - upper - 6)]
    else:
        faces = [(1, 1, w, h)]
    for i, (fx, fy, fw, fh) in enumerate(faces):
        wx, wy = fx + 0.078 * fw, fy + 0.117 * fh
        ww, wh = fw - 0.156 * fw, fh - 0.234 * fh
        f = shrink(face, (round(ww * scale), round(wh * scale)))
        canvas.alpha_composite(f, (round((left + wx) * scale), round((top + wy) * scale)))
        # Needle.
        a = vu.needle_angle(db_values[i])
        px, py = wx + ww / 2, wy + wh * 1.22
        g = max(min((ww / 2 - 11) / math.sin(0.9075712) - 11, 1.01 * wh), 12)
        tip = (px + math.sin(a) * g, py - math.cos(a) * g)
        layer = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
        d = ImageDraw.Draw(layer)
        pts = []
        nx, ny = -(tip[1] - py) / g, (tip[0] - px) / g
        for (bx, by), k in (((px, py), 1.2), (tip, 0.65), (tip, -0.65), ((px, py), -1.2)):
            pts.append(((left + bx + nx * k) * scale, (top + by + ny * k) * scale))
        d.polygon(pts, fill=(0xb0, 0x30, 0x30, 255))
        clip = Image.new("L", canvas.size, 0)
        ImageDraw.Draw(clip).rectangle([(left + wx) * scale, (top + wy) * scale,
                                        (left + wx + ww) * scale - 1, (top + wy + wh) * scale - 1], fill=255)
        layer.putalpha(Image.fromarray(np.minimum(np.array(layer)[..., 3], np.array(clip))))
        canvas.alpha_composite(layer)
        b = shrink(bezel, (round(fw * scale), round(fh * scale)))
        canvas.alpha_composite(b, (round((left + fx) * scale), round((top + fy) * scale)))


def draw_knob(canvas, scale, cx, cy, strip, frame):
    s = math.ceil(78 * 0.7862)
    tile = strip.crop((0, frame * 128, 128, frame * 128 + 128))
    size = round(s * scale)
    k = shrink(tile, (size, size))
    # Soft shadow like the plug-in's: offset ellipse.
    yy, xx = np.mgrid[0:canvas.size[1], 0:canvas.size[0]]
    dx = (xx + 0.5) / scale - (cx + 2)
    dy = (yy + 0.5) / scale - (cy + s / 128 + 3)
    a, b = 0.390625 * s, 0.421875 * s
    rho = np.sqrt((dx / a) ** 2 + (dy / b) ** 2)
    r = np.hypot(dx, dy)
    dist = np.where(rho > 1e-9, (rho - 1) * r / np.maximum(rho, 1e-9), -min(a, b))
    from math import erfc
    arr = 0.45 * 0.5 * np.vectorize(erfc)(np.clip(dist, -20, 20) / (2.5 * math.sqrt(2)))
    sa = np.zeros((canvas.size[1], canvas.size[0], 4), np.uint8)
    sa[..., 0:3] = (8, 9, 11)
    sa[..., 3] = np.clip(arr * 255, 0, 255).astype(np.uint8)
    canvas.alpha_composite(Image.fromarray(sa))
    canvas.alpha_composite(k, (round((cx - s / 2) * scale), round((cy - s / 2) * scale)))


def panel_view(scale, compact=False):
    name = "panel_bg_compact.png" if compact else "panel_bg.png"
    h = 404 if compact else 680
    canvas = Image.new("RGBA", (round(1524 * scale), round(h * scale)), (16, 17, 20, 255))
    canvas.alpha_composite(shrink(load(name), canvas.size))
    d = ImageDraw.Draw(canvas)
    d.rectangle([0, 0, canvas.size[0], 68 * scale], fill=(0x18, 0x1a, 0x1f, 255))
    off = 68 - (276 if compact else 0)
    # Section boxes as the page draws them.
    for x, w in ((148, 102), (250, 90), (340, 295), (635, 247), (882, 195), (1077, 209), (1286, 90)):
        d.rounded_rectangle([(x + 3.5) * scale, (318 + 3.5 + off) * scale, (x + w - 3.5) * scale,
                             (318 + 252 - 3.5 + off) * scale], radius=6 * scale,
                            outline=(0x54, 0x57, 0x5c, 255), width=max(1, round(1.2 * scale)))
    if not compact:
        d.rounded_rectangle([148 * scale, 110 * scale, 1374 * scale, 362 * scale], radius=5 * scale,
                            fill=(10, 12, 15, 255))
    strips = {n: load("knob_strip_%s.png" % n) for n in ("main", "gain", "freq", "other")}
    ky = 418 + off
    knobs = [(199, ky, "gain", 75), (295, ky, "freq", 20), (295, ky + 84, "freq", 140),
             (389, ky, "gain", 74), (487, ky, "gain", 100), (487, ky + 84, "freq", 60),
             (586, ky, "gain", 40), (679, ky, "gain", 90), (770, ky, "other", 120),
             (679, ky + 84, "gain", 10), (770, ky + 84, "freq", 30), (1181, ky, "other", 60),
             (1331, ky, "gain", 100)]
    for cx, cy, strip, frame in knobs:
        draw_knob(canvas, scale, cx, cy, strips[strip], frame)
    draw_vu(canvas, scale, 886, 406 + off, False, True, [-4.0])
    return canvas


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/artwork_preview.png"
    base, ext = os.path.splitext(out)
    panel_view(1.0).convert("RGB").save(base + "_panel100" + ext)
    panel_view(2.0).crop((1400, 600, 3048, 1360)).convert("RGB").save(base + "_panel200_crop" + ext)
    panel_view(1.0, compact=True).convert("RGB").save(base + "_compact100" + ext)
    # VU meters close up: mono and stereo, lamp on and off, at 100 % and 200 %.
    sheet = Image.new("RGBA", (1300, 640), (0x1d, 0x20, 0x25, 255))
    for col, lamp in enumerate((True, False)):
        tmp = Image.new("RGBA", (187, 100), (0x1d, 0x20, 0x25, 255))
        draw_vu(tmp, 1.0, 0, 0, False, lamp, [0.0])
        sheet.alpha_composite(tmp, (10 + col * 200, 10))
        tmp = Image.new("RGBA", (187, 200), (0x1d, 0x20, 0x25, 255))
        draw_vu(tmp, 1.0, 0, 0, True, lamp, [-7.0, 2.0])
        sheet.alpha_composite(tmp, (10 + col * 200, 120))
        tmp = Image.new("RGBA", (374, 200), (0x1d, 0x20, 0x25, 255))
        draw_vu(tmp, 2.0, 0, 0, False, lamp, [-10.0])
        sheet.alpha_composite(tmp, (420 + col * 400, 10))
        tmp = Image.new("RGBA", (374, 400), (0x1d, 0x20, 0x25, 255))
        draw_vu(tmp, 2.0, 0, 0, True, lamp, [0.0, 3.0])
        sheet.alpha_composite(tmp, (420 + col * 400, 220))
    sheet.convert("RGB").save(base + "_vu" + ext)
    # Knobs at 40 px and at their drawn size at 100 % and 200 %.
    strips = [load("knob_strip_%s.png" % n) for n in ("main", "gain", "freq", "other")]
    sheet = Image.new("RGBA", (1000, 560), (0x1d, 0x20, 0x25, 255))
    for row, strip in enumerate(strips):
        for col, frame in enumerate((0, 37, 74, 111, 149)):
            tile = strip.crop((0, frame * 128, 128, frame * 128 + 128))
            sheet.alpha_composite(shrink(tile, (40, 40)), (10 + col * 48, 10 + row * 48))
            sheet.alpha_composite(shrink(tile, (62, 62)), (260 + col * 70, 10 + row * 70))
            sheet.alpha_composite(tile.resize((124, 124), Image.LANCZOS), (10 + col * 130, 300 + row * 0))
    sheet.convert("RGB").save(base + "_knobs" + ext)


if __name__ == "__main__":
    main()
