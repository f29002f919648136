"""VU meter artwork: four faces (mono or stereo, lamp on or off) and the bezel.

Faces are stretched by the meter into its needle window, so they are drawn in the window's own
design units (the meter at its page size) scaled to the image: the pivot sits at the bottom
centre, 0.22 window heights below the face, and the printed scale follows the needle law
angle(v) = ((10^(v/20) - 0.1) / 1.312538) * 1.8151424 - 0.9075712 rad, 0 straight up. The
meter writes the source text into the top-left corner and the channel text into the bottom-left
corner; both corners carry no print.

The bezel is stretched over the whole face area, of which the window is the middle 84.4 % of
the width and 76.6 % of the height; it is fully transparent inside the window apart from the
soft shadow its lip throws on the outermost few pixels of the face.
"""

import math

import cairo
import numpy as np

from common import (AMBIENT_RGB, FILL_DIR, FILL_RGB, KEY_DIR, KEY_RGB, box_downsample, half_vector,
                    hex_rgb, rgba_bytes, rounded_rect_sdf, to_linear, to_srgb)

FACE_WIDTH = 626
FACE_HEIGHT_MONO = 301
FACE_HEIGHT_STEREO = 295
BEZEL_WIDTH = 750
BEZEL_HEIGHT = 500

# Window of a face area, as fractions of the area (left, top, width, height).
WINDOW = (0.078, 0.117, 0.844, 0.766)
# Face areas of the meter on the page, in design pixels: mono 185 x 98, stereo 185 x 96.
FACE_AREA_MONO = (185.0, 98.0)
FACE_AREA_STEREO = (185.0, 96.0)
PIVOT_BELOW = 0.22
HALF_SWEEP = 0.9075712
SWEEP = 1.8151424

MARKS = (-20, -10, -7, -5, -4, -3, -2, -1, 0, 1, 2, 3)
PERCENT_MARKS = (20, 40, 60, 80, 100)

# Radii of the print as fractions of the needle length.
ARC_RADIUS = 0.875
TICK_OUT = 0.965
NUMBER_RADIUS = 1.075
RED_BAND = 0.038
PERCENT_RADIUS = 0.62
PERCENT_TICK_IN = 0.575
PERCENT_NUMBER_RADIUS = 0.50
VU_TEXT_RADIUS = 0.36

PAPER_TOP = 0xfff2e7c6
PAPER_BOTTOM = 0xffe9dbae
INK = 0xff2b2620
RED_INK = 0xffb03030


def needle_angle(db):
    a = min(max(db, -20.0), 3.0)
    return ((10.0 ** (a * 0.05) - 0.1) / 1.312538) * SWEEP - HALF_SWEEP


def percent_angle(percent):
    return ((percent / 100.0 - 0.1) / 1.312538) * SWEEP - HALF_SWEEP


def window_geometry(area):
    """Window width and height and the needle length, in design pixels."""
    w, h = area
    m = w - 2 * WINDOW[0] * w
    o = h - 2 * WINDOW[1] * h
    g = max(min((m / 2 - 11) / math.sin(HALF_SWEEP) - 11, (1 + PIVOT_BELOW) * o - 0.21 * o), 12)
    return m, o, g


def _text_centred(ctx, text, cx, cy, size, bold=True):
    ctx.select_font_face("Inter", cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    ext = ctx.text_extents(text)
    ctx.move_to(cx - ext.x_bearing - ext.width / 2, cy - ext.y_bearing - ext.height / 2)
    ctx.show_text(text)


def _mask(width, height, scale, draw):
    surface = cairo.ImageSurface(cairo.FORMAT_A8, width, height)
    ctx = cairo.Context(surface)
    ctx.scale(*scale)
    ctx.set_source_rgba(0, 0, 0, 1)
    draw(ctx)
    surface.flush()
    stride = surface.get_stride()
    data = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(height, stride)[:, :width]
    return data.astype(np.float64) / 255.0


def face_print(stereo):
    """Coverage masks (black ink, red ink) of the printed scale of one face."""
    area = FACE_AREA_STEREO if stereo else FACE_AREA_MONO
    height = FACE_HEIGHT_STEREO if stereo else FACE_HEIGHT_MONO
    m, o, g = window_geometry(area)
    scale = (FACE_WIDTH / m, height / o)
    px, py = m / 2, o * (1 + PIVOT_BELOW)

    def polar(a, r):
        return px + r * math.sin(a), py - r * math.cos(a)

    def arc(ctx, r, a0, a1):
        # Cairo angles run clockwise from +x; ours run clockwise from straight up.
        ctx.new_sub_path()
        ctx.arc(px, py, r, a0 - math.pi / 2, a1 - math.pi / 2)

    a_zero = needle_angle(0)
    ra = ARC_RADIUS * g

    def black(ctx):
        ctx.set_line_cap(cairo.LINE_CAP_BUTT)
        ctx.set_line_width(0.42)
        arc(ctx, ra, -HALF_SWEEP, a_zero)
        ctx.stroke()
        # Thin outer hairline over the whole scale, as on the classic face.
        ctx.set_line_width(0.22)
        arc(ctx, ra + RED_BAND * g, -HALF_SWEEP, a_zero)
        ctx.stroke()
        for db in MARKS:
            if db > 0:
                continue
            a = needle_angle(db)
            ctx.set_line_width(0.62 if db in (-20, -10, 0) else 0.5)
            ctx.move_to(*polar(a, ra - 0.3))
            ctx.line_to(*polar(a, TICK_OUT * g))
            ctx.stroke()
            _text_centred(ctx, str(abs(db)), *polar(a, NUMBER_RADIUS * g), 6.3)
        # Half-dB ticks between -3 and 0, short.
        for db in (-2.5, -1.5, -0.5):
            a = needle_angle(db)
            ctx.set_line_width(0.32)
            ctx.move_to(*polar(a, ra))
            ctx.line_to(*polar(a, ra + 0.055 * g))
            ctx.stroke()
        # Lower percentage scale.
        ctx.set_line_width(0.3)
        arc(ctx, PERCENT_RADIUS * g, percent_angle(10), a_zero)
        ctx.stroke()
        for p in PERCENT_MARKS:
            a = percent_angle(p)
            ctx.set_line_width(0.38)
            ctx.move_to(*polar(a, PERCENT_RADIUS * g))
            ctx.line_to(*polar(a, PERCENT_TICK_IN * g))
            ctx.stroke()
            _text_centred(ctx, str(p), *polar(a, PERCENT_NUMBER_RADIUS * g), 3.6, bold=False)
        for p in (30, 50, 70, 90):
            a = percent_angle(p)
            ctx.set_line_width(0.28)
            ctx.move_to(*polar(a, PERCENT_RADIUS * g))
            ctx.line_to(*polar(a, PERCENT_RADIUS * g - 0.025 * g))
            ctx.stroke()
        # The meter's name, low in the middle where the needle's root passes.
        _text_centred(ctx, "VU", *polar(0.0, VU_TEXT_RADIUS * g), 10.5)
        # Minus sign near the left end of the scale.
        _text_centred(ctx, "\u2212", *polar(-0.76, 0.70 * g), 8.5)

    def red(ctx):
        ctx.set_line_cap(cairo.LINE_CAP_BUTT)
        ctx.set_line_width(RED_BAND * g)
        arc(ctx, ra + RED_BAND * g / 2, a_zero, HALF_SWEEP)
        ctx.stroke()
        for db in MARKS:
            if db <= 0:
                continue
            a = needle_angle(db)
            ctx.set_line_width(0.62)
            ctx.move_to(*polar(a, ra - 0.3))
            ctx.line_to(*polar(a, TICK_OUT * g))
            ctx.stroke()
            _text_centred(ctx, str(db), *polar(a, NUMBER_RADIUS * g), 6.3)
        for db in (0.5, 1.5, 2.5):
            a = needle_angle(db)
            ctx.set_line_width(0.32)
            ctx.move_to(*polar(a, ra + RED_BAND * g))
            ctx.line_to(*polar(a, ra + RED_BAND * g + 0.02 * g))
            ctx.stroke()
        _text_centred(ctx, "+", *polar(0.76, 0.70 * g), 8.5)

    return (_mask(FACE_WIDTH, height, scale, black), _mask(FACE_WIDTH, height, scale, red))


def render_face(stereo, lamp_on, seed):
    height = FACE_HEIGHT_STEREO if stereo else FACE_HEIGHT_MONO
    ink_mask, red_mask = face_print(stereo)
    rng = np.random.default_rng(seed)

    v = (np.arange(height) + 0.5) / height
    u = (np.arange(FACE_WIDTH) + 0.5) / FACE_WIDTH
    uu, vv = np.meshgrid(u, v)

    top, bottom = to_linear(hex_rgb(PAPER_TOP)), to_linear(hex_rgb(PAPER_BOTTOM))
    paper = top + (bottom - top) * vv[..., None]
    # Paper fibre: faint, low-contrast mottling.
    fibre = rng.standard_normal((height // 3 + 2, FACE_WIDTH // 3 + 2))
    fibre = np.kron(fibre, np.ones((3, 3)))[:height, :FACE_WIDTH]
    fibre = (fibre + np.roll(fibre, 1, 0) + np.roll(fibre, 1, 1) + np.roll(fibre, -1, 1)) / 4
    paper = paper * (1.0 + 0.012 * fibre)[..., None]

    ink = to_linear(hex_rgb(INK))
    red = to_linear(hex_rgb(RED_INK))
    colour = paper * (1 - ink_mask)[..., None] + ink * ink_mask[..., None]
    colour = colour * (1 - red_mask)[..., None] + red * red_mask[..., None]

    if lamp_on:
        # Incandescent lamp behind the lower edge: warm, brightest low in the middle.
        glow = np.exp(-(((uu - 0.5) / 0.46) ** 2) - (((vv - 1.08) / 0.62) ** 2))
        light = 0.86 + 0.42 * glow
        warm = np.array([1.05, 0.97, 0.80])
        tint = 1.0 + (warm - 1.0) * (0.45 + 0.55 * glow)[..., None]
        colour = colour * light[..., None] * tint
        # The glass and the bezel lip darken the corners a little.
        vignette = 1.0 - 0.20 * (np.abs(uu - 0.5) * 2) ** 3 - 0.06 * (1 - vv) ** 3
        colour = colour * vignette[..., None]
    else:
        # Lamp off: only the room light through the glass; dull and slightly cool.
        grey = colour.mean(axis=2, keepdims=True)
        colour = colour * 0.82 + grey * 0.18
        light = 0.27 + 0.06 * (1 - vv)
        colour = colour * light[..., None] * np.array([1.0, 0.97, 0.91])
        vignette = 1.0 - 0.25 * (np.abs(uu - 0.5) * 2) ** 3 - 0.12 * vv ** 2
        colour = colour * vignette[..., None]

    return rgba_bytes(to_srgb(colour))


# --- bezel ------------------------------------------------------------------------------------



def render_bezel(seed):
    ss = 3
    area_w = FACE_AREA_MONO[0]
    area_h = (FACE_AREA_MONO[1] + FACE_AREA_STEREO[1]) / 2
    sx, sy = BEZEL_WIDTH / area_w, BEZEL_HEIGHT / area_h
    xs = (np.arange(BEZEL_WIDTH * ss) + 0.5) / (ss * sx)
    ys = (np.arange(BEZEL_HEIGHT * ss) + 0.5) / (ss * sy)
    x, y = np.meshgrid(xs, ys)
    rng = np.random.default_rng(seed)

    wl, wt = WINDOW[0] * area_w, WINDOW[1] * area_h
    ww, wh = WINDOW[2] * area_w, WINDOW[3] * area_h
    outer = rounded_rect_sdf(x, y, 0, 0, area_w, area_h, 6.0)
    window = rounded_rect_sdf(x, y, wl, wt, ww, wh, 2.6)

    # Height: flat top at 1, a rounded outer edge of 1.4 and a 45-degree inner chamfer of 2.0
    # down into the window.
    edge_w = 1.4
    t = np.clip((outer + edge_w) / edge_w, 0.0, 1.0)
    h = np.sqrt(np.clip(1.0 - t * t, 0.0, 1.0)) * edge_w
    chamfer = 2.0
    lip = np.clip(window / chamfer, 0.0, 1.0)
    h = np.minimum(h, 0.2 + lip * (edge_w - 0.2))
    gy, gx = np.gradient(h, 1 / (ss * sy), 1 / (ss * sx))
    nz = 1.0 / np.sqrt(gx * gx + gy * gy + 1.0)
    nx, ny = -gx * nz, -gy * nz

    # Screws in the four corners of the frame.
    screw_r = 2.25
    screws = [(7.0, 5.6), (area_w - 7.0, 5.6), (7.0, area_h - 5.6), (area_w - 7.0, area_h - 5.6)]
    screw_mask = np.zeros_like(x)
    for i, (cx, cy) in enumerate(screws):
        dx, dy = x - cx, y - cy
        d = np.hypot(dx, dy)
        inside = d < screw_r
        snx = np.where(inside, dx / screw_r * 0.75, nx)
        sny = np.where(inside, dy / screw_r * 0.75, ny)
        snz = np.where(inside, np.sqrt(np.clip(1 - snx ** 2 - sny ** 2, 0.05, 1)), nz)
        nx, ny, nz = snx, sny, snz
        # Phillips recess, turned a little differently on every screw.
        turn = rng.uniform(0, math.pi / 2)
        rx = dx * math.cos(turn) + dy * math.sin(turn)
        ry = -dx * math.sin(turn) + dy * math.cos(turn)
        cross = ((np.abs(rx) < 0.28) | (np.abs(ry) < 0.28)) & (d < screw_r * 0.62)
        screw_mask = np.where(inside, np.where(cross, 2.0, 1.0), screw_mask)

    def lambert(d):
        return np.clip(nx * d[0] + ny * d[1] + nz * d[2], 0.0, 1.0)

    def blinn(d, p):
        hv = half_vector(d)
        return np.clip(nx * hv[0] + ny * hv[1] + nz * hv[2], 0.0, 1.0) ** p

    diff = AMBIENT_RGB + lambert(KEY_DIR)[..., None] * KEY_RGB + lambert(FILL_DIR)[..., None] * FILL_RGB
    env = np.clip(0.55 - 0.45 * ny, 0.0, 1.0)[..., None]

    # Satin black finish with a faint horizontal grain.
    grain = rng.standard_normal(y.shape[0])
    grain = np.convolve(grain, np.ones(3) / 3, mode="same")[:, None] * np.ones_like(x)
    base = np.array([0.010, 0.011, 0.013]) * (1 + 0.10 * grain)[..., None]
    colour = base * diff * 1.3
    colour += blinn(KEY_DIR, 40)[..., None] * KEY_RGB * 0.30 + blinn(FILL_DIR, 40)[..., None] * FILL_RGB * 0.2
    colour += blinn(KEY_DIR, 8)[..., None] * KEY_RGB * 0.018 + env * 0.004
    # Polished inner chamfer and outer edge catch more light.
    slope = 1.0 - nz
    colour += (slope[..., None] * blinn(KEY_DIR, 16)[..., None] * KEY_RGB * 0.9)

    steel = np.array([0.50, 0.51, 0.53])
    screw_col = steel * diff * 0.35 + blinn(KEY_DIR, 30)[..., None] * KEY_RGB * 0.9 + env * steel * 0.12
    screw_col = np.where((screw_mask == 2.0)[..., None], screw_col * 0.18, screw_col)
    colour = np.where((screw_mask > 0)[..., None], screw_col, colour)
    # Narrow dark seam around each screw head.
    for cx, cy in screws:
        d = np.hypot(x - cx, y - cy)
        seam = np.clip(1.0 - np.abs(d - screw_r - 0.15) / 0.35, 0.0, 1.0)
        colour *= (1.0 - 0.8 * seam)[..., None]

    srgb = to_srgb(colour)
    body = (outer <= 0) & (window > 0)
    cov = body.astype(np.float64)

    # Shadow of the lip on the face, strongest under the top and left edges.
    depth_top = np.clip(y - wt, 0, None)
    depth_left = np.clip(x - wl, 0, None)
    depth_right = np.clip(wl + ww - x, 0, None)
    depth_bottom = np.clip(wt + wh - y, 0, None)
    shade = (0.55 * np.exp(-depth_top / 1.1) + 0.40 * np.exp(-depth_left / 0.9)
             + 0.22 * np.exp(-depth_right / 0.7) + 0.18 * np.exp(-depth_bottom / 0.6))
    shade = np.clip(shade, 0.0, 0.7)
    near_edge = np.minimum(np.minimum(depth_top, depth_bottom), np.minimum(depth_left, depth_right)) < 3.2
    shade = np.where((window <= 0) & near_edge, shade, 0.0)
    shade = np.where(shade < 0.004, 0.0, shade)

    alpha_hi = cov + (1 - cov) * shade
    rgb_hi = srgb * cov[..., None]  # shadow is black: no colour contribution
    alpha = box_downsample(alpha_hi, ss)
    rgb = box_downsample(rgb_hi, ss)
    rgb = np.where(alpha[..., None] > 0, rgb / np.maximum(alpha[..., None], 1e-9), 0.0)
    return rgba_bytes(rgb, alpha)
