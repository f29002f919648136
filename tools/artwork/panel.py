"""Panel backgrounds: the rack the editor's page sits in, drawn at twice the design size.

Full view 1524 x 680 (image 3048 x 1360) and compact view 1524 x 404 (image 3048 x 808), in
editor design pixels. The top 68 pixels lie under the editor's header and stay plain. Below it
the page: two brushed, dark anodised 19-inch faceplates (the display rack and the control
strip; the compact view has only the control strip) with diamond-cut chamfered edges, their
ears in the 48-pixel side margins held by four screws each, mounted on rack rails that show
in the gaps. The display rack plate has a milled pocket around the rack frame that the page
fills. Everything the page paints itself (section boxes, titles, product name, badge, knob
scales) lands on plain faceplate: the artwork prints nothing there.
"""

import math

import numpy as np

from common import (AMBIENT_RGB, FILL_DIR, FILL_RGB, KEY_DIR, KEY_RGB, half_vector, rgba_bytes, rounded_rect_sdf,
                    to_linear, to_srgb)

SCALE = 2  # image pixels per design pixel
DESIGN_WIDTH = 1524
HEADER = 68
CONTENT_TOP = 30          # page margin above the content
MARGIN = 48               # page margin left and right
MODULE_HEIGHT = 276
PLATE_GAP = 1.0           # half of the gap between stacked plates
PLATE_INSET_X = 2.0       # plates end 2 px inside the window edges
PLATE_RADIUS = 3.0
CHAMFER = 2.4
RACK_FRAME = (148, 42, 1226, 252)  # page coordinates
POCKET_CHAMFER = 2.6
SCREW_X = 24.0            # ear screws, from the plate's outer edge
SCREW_Y = 30.0            # from the plate's top and bottom
SCREW_RADIUS = 7.0

PLATE_RGB = np.array([0x25, 0x28, 0x2d]) / 255.0
RAIL_RGB = np.array([0x1c, 0x1e, 0x22]) / 255.0
CABINET_RGB = np.array([0x09, 0x0a, 0x0c]) / 255.0
ALU_RGB = np.array([0.66, 0.67, 0.70])



def sdf_gradient(d, step):
    gy, gx = np.gradient(d, step)
    n = np.maximum(np.hypot(gx, gy), 1e-9)
    return gx / n, gy / n


class PanelPainter:
    def __init__(self, height, plates, seed):
        self.height = height
        self.plates = plates
        self.rng = np.random.default_rng(seed)
        self.w_img, self.h_img = DESIGN_WIDTH * SCALE, height * SCALE
        xs = (np.arange(self.w_img) + 0.5) / SCALE
        ys = (np.arange(self.h_img) + 0.5) / SCALE
        self.x, self.y = np.meshgrid(xs, ys)
        self.step = 1.0 / SCALE

    # --- shading helpers -------------------------------------------------------------------

    @staticmethod
    def _light(nx, ny, nz):
        diff = AMBIENT_RGB + np.clip(nx * KEY_DIR[0] + ny * KEY_DIR[1] + nz * KEY_DIR[2], 0, 1)[..., None] * KEY_RGB
        diff = diff + np.clip(nx * FILL_DIR[0] + ny * FILL_DIR[1] + nz * FILL_DIR[2], 0, 1)[..., None] * FILL_RGB
        return diff

    @staticmethod
    def _specular(nx, ny, nz, power):
        hk, hf = half_vector(KEY_DIR), half_vector(FILL_DIR)
        k = np.clip(nx * hk[0] + ny * hk[1] + nz * hk[2], 0, 1) ** power
        f = np.clip(nx * hf[0] + ny * hf[1] + nz * hf[2], 0, 1) ** power
        return k[..., None] * KEY_RGB + f[..., None] * FILL_RGB * 0.6

    def _cut(self, nx, ny, nz):
        """Diamond-cut bare aluminium: dull away from the lights, bright where it faces them."""
        key = np.clip(nx * KEY_DIR[0] + ny * KEY_DIR[1] + nz * KEY_DIR[2], 0, 1)
        fill = np.clip(nx * FILL_DIR[0] + ny * FILL_DIR[1] + nz * FILL_DIR[2], 0, 1)
        diff = AMBIENT_RGB * 0.5 + key[..., None] ** 2 * KEY_RGB + fill[..., None] * FILL_RGB * 0.5
        return ALU_RGB * diff * 0.22 + self._specular(nx, ny, nz, 14) * 0.75

    def brushed(self):
        """Horizontal brushing: fine per-row streaks that change slowly along the row."""
        h, w = self.h_img, self.w_img
        out = np.zeros((h, w))
        for period, amp in ((1600, 0.55), (260, 0.35), (70, 0.22)):
            cols = w // period + 2
            coarse = self.rng.standard_normal((h, cols))
            # A little vertical correlation: streaks are a pixel or two wide.
            coarse = (coarse + 0.6 * np.roll(coarse, 1, 0)) / 1.17
            xp = np.arange(w) / period
            i0 = np.floor(xp).astype(int)
            t = xp - i0
            t = t * t * (3 - 2 * t)
            out += amp * (coarse[:, i0] * (1 - t) + coarse[:, i0 + 1] * t)
        return out

    # --- the picture -------------------------------------------------------------------------

    def paint(self):
        x, y = self.x, self.y
        colour = np.empty(x.shape + (3,))
        colour[:] = to_linear(CABINET_RGB)

        # Rack rails along both sides with square cage-nut holes.
        rail_lin = to_linear(RAIL_RGB)
        for left in (1.0, DESIGN_WIDTH - 47.0):
            d = rounded_rect_sdf(x, y, left, HEADER - 4, 46.0, self.height - HEADER + 8, 1.0)
            on = d <= 0
            shade = 0.85 + 0.3 * np.clip(1 + d / 3.0, 0, 1)
            colour = np.where(on[..., None], rail_lin * self._light(0, 0, 1) * 2.2 * shade[..., None], colour)
            hole_x = left + 23.0
            pitch = 15.875 * 1.2
            phase = ((y - HEADER) % pitch) - pitch / 2
            hole = (np.abs(x - hole_x) <= 4.0) & (np.abs(phase) <= 4.0) & on
            colour = np.where(hole[..., None], to_linear(CABINET_RGB) * 0.6, colour)

        # Faceplates.
        for top, height in self.plates:
            colour = self._paint_plate(colour, top, height)

        # A soft fall-off of the studio light across the whole rack.
        fall = 1.06 - 0.10 * (x / DESIGN_WIDTH) - 0.10 * ((y - HEADER) / max(self.height - HEADER, 1))
        colour = colour * fall[..., None]

        # The header is covered by the editor: keep it plain.
        colour = np.where((y < HEADER)[..., None], to_linear(CABINET_RGB), colour)
        return rgba_bytes(to_srgb(colour))

    def _paint_plate(self, colour, top, height):
        x, y = self.x, self.y
        left = PLATE_INSET_X
        width = DESIGN_WIDTH - 2 * PLATE_INSET_X
        d = rounded_rect_sdf(x, y, left, top, width, height, PLATE_RADIUS)
        gx, gy = sdf_gradient(d, self.step)
        inside = np.clip(0.5 - d * SCALE, 0.0, 1.0)  # anti-aliased coverage

        # Flat face: brushed dark anodising.
        streak = self.brushed()
        base = to_linear(PLATE_RGB) * (1.0 + 0.045 * streak)[..., None]
        # Brushing scatters the key light into a faint horizontal sheen.
        sheen = 0.012 * (1.0 + 0.35 * streak)
        face = base * self._light(0, 0, 1) * 1.25 + sheen[..., None] * KEY_RGB

        # Chamfer: 45 degrees, cut through the anodising to bare aluminium.
        s = math.sqrt(0.5)
        cnx, cny, cnz = gx * s, gy * s, np.full_like(gx, s)
        cut = self._cut(cnx, cny, cnz)
        t = np.clip((d + CHAMFER) * SCALE, 0.0, 1.0)
        plate = face * (1 - t)[..., None] + cut * t[..., None]

        full_view = self.height > HEADER + 2 * CONTENT_TOP + MODULE_HEIGHT
        if full_view and top < HEADER + CONTENT_TOP + MODULE_HEIGHT / 2:
            plate = self._pocket(plate, top)

        plate = self._ear_screws(plate, top, height)
        return colour * (1 - inside)[..., None] + plate * inside[..., None]

    def _pocket(self, plate, plate_top):
        """Milled pocket around the rack frame: a chamfer down to the well."""
        x, y = self.x, self.y
        fx, fy, fw, fh = RACK_FRAME
        fy = fy + HEADER
        d = rounded_rect_sdf(x, y, fx, fy, fw, fh, 5.0)
        gx, gy = sdf_gradient(d, self.step)
        s = math.sqrt(0.5)
        # The chamfer of a hole faces inwards: its normal points towards the hole's centre.
        cnx, cny, cnz = -gx * s, -gy * s, np.full_like(gx, s)
        cut = self._cut(cnx, cny, cnz)
        t = np.clip((POCKET_CHAMFER - d) * SCALE, 0.0, 1.0) * np.clip((d + 0.0) * SCALE + 1, 0, 1)
        plate = plate * (1 - t)[..., None] + cut * t[..., None]
        well = np.clip(0.5 - d * SCALE, 0.0, 1.0)
        return plate * (1 - well)[..., None] + (to_linear(CABINET_RGB) * 0.5) * well[..., None]

    def _ear_screws(self, plate, top, height):
        x, y = self.x, self.y
        for sx in (PLATE_INSET_X + SCREW_X, DESIGN_WIDTH - PLATE_INSET_X - SCREW_X):
            for sy in (top + SCREW_Y, top + height - SCREW_Y):
                win = (slice(max(int((sy - 14) * SCALE), 0), int((sy + 14) * SCALE)),
                       slice(max(int((sx - 14) * SCALE), 0), int((sx + 14) * SCALE)))
                plate[win] = self._screw(plate[win], x[win] - sx, y[win] - sy)
        return plate

    def _screw(self, under, dx, dy):
        d = np.hypot(dx, dy)
        # Countersunk slot in the ear: a dark oval ring around the washer.
        slot = rounded_rect_sdf(dx, dy, -9.5, -7.6, 19.0, 15.2, 7.6)
        slot_cov = np.clip(0.5 - slot * SCALE, 0, 1)
        out = under * (1 - slot_cov * 0.82)[..., None]
        # Washer.
        washer_r = SCREW_RADIUS + 1.6
        wcov = np.clip((washer_r - d) * SCALE + 0.5, 0, 1)
        rr = np.maximum(d, 1e-6)
        wnx, wny = dx / rr * 0.15, dy / rr * 0.15
        wnz = np.sqrt(1 - wnx ** 2 - wny ** 2)
        washer = ALU_RGB * 0.55 * self._light(wnx, wny, wnz) * 0.45 + self._specular(wnx, wny, wnz, 20) * 0.25
        out = out * (1 - wcov)[..., None] + washer * wcov[..., None]
        # Pan head with a hex socket: a low dome of black-oxide steel.
        hcov = np.clip((SCREW_RADIUS - d) * SCALE + 0.5, 0, 1)
        k = np.clip(d / SCREW_RADIUS, 0, 1)
        dome = np.clip(k ** 3, 0, 0.97)
        hnx, hny = dx / rr * dome, dy / rr * dome
        hnz = np.sqrt(np.clip(1 - hnx ** 2 - hny ** 2, 0.02, 1))
        steel = np.array([0.05, 0.052, 0.056])
        head = steel * self._light(hnx, hny, hnz) * 1.6 + self._specular(hnx, hny, hnz, 28) * 0.65
        turn = self.rng.uniform(0, math.pi / 3)
        ang = np.arctan2(dy, dx) - turn
        hex_r = 2.9 / np.cos(((ang + math.pi / 6) % (math.pi / 3)) - math.pi / 6)
        socket = np.clip((hex_r - d) * SCALE + 0.5, 0, 1)
        # Inside the socket: dark, with its lit far wall.
        wall = np.clip(-(dx * KEY_DIR[0] + dy * KEY_DIR[1]) / 2.9, 0, 1)
        sock = steel * 0.25 + np.array([0.05, 0.05, 0.055]) * (1 - wall)[..., None]
        head = head * (1 - socket)[..., None] + sock * socket[..., None]
        out = out * (1 - hcov)[..., None] + head * hcov[..., None]
        return out


def render_panel(compact, seed):
    if compact:
        height = HEADER + 2 * CONTENT_TOP + MODULE_HEIGHT
        plates = [(HEADER + CONTENT_TOP + PLATE_GAP, MODULE_HEIGHT - 2 * PLATE_GAP)]
    else:
        height = HEADER + 2 * CONTENT_TOP + 2 * MODULE_HEIGHT
        plates = [(HEADER + CONTENT_TOP + PLATE_GAP, MODULE_HEIGHT - 2 * PLATE_GAP),
                  (HEADER + CONTENT_TOP + MODULE_HEIGHT + PLATE_GAP, MODULE_HEIGHT - 2 * PLATE_GAP)]
    return PanelPainter(height, plates, seed).paint()
