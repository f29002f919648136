"""Knurled knob filmstrips: 150 frames of 128 x 128, frame i turned to -135 + 270 i / 149 degrees.

The knob is a height field (knurled, black anodised skirt; shoulder groove; anodised cap with a
spun finish and a diamond-cut edge; a white pointer inlay) shaded per sample under the fixed
studio lights of common.py, rendered at 4x4 samples per pixel and box-filtered. The lights do
not turn with the knob: only the knurling and the pointer move from frame to frame. Everything
outside the body radius is fully transparent; the drop shadow is drawn by the plug-in itself.
"""

import numpy as np

from common import (AMBIENT_RGB, FILL_DIR, FILL_RGB, KEY_DIR, KEY_RGB, box_downsample, half_vector,
                    hex_rgb, normals_from_height, rgba_bytes, to_linear, to_srgb)

FRAME = 128
FRAMES = 150
SWEEP_START_DEG = -135.0
SWEEP_DEG = 270.0
SUPERSAMPLE = 4

# Radii in frame pixels, measured from the frame centre (64, 64).
R_BODY = 50.0          # outer edge of the body: transparent beyond
R_FLANGE = 47.2        # start of the rounded outer lip
R_KNURL = 39.6         # inner edge of the knurled cone
R_CAP = 36.6           # outer edge of the cap
CAP_EDGE = 2.2         # width of the cap's diamond-cut rounded edge
POINTER_IN = 7.5
POINTER_OUT = 31.0
POINTER_HALF_WIDTH = 1.75
KNURL_COUNT = 56

# Cap finishes: (sRGB base colour, diffuse share, specular tint share of the base, sheen).
CAP_STYLES = {
    "main": dict(base=0xffb9bcc2, diffuse=0.34, tint=0.55, spun=1.0),
    "gain": dict(base=0xffb98a4e, diffuse=0.40, tint=0.92, spun=1.05),
    "freq": dict(base=0xff5b7e9c, diffuse=0.42, tint=0.90, spun=1.00),
    "other": dict(base=0xff5fa07a, diffuse=0.42, tint=0.90, spun=1.00),
}


def frame_angle_deg(index):
    return SWEEP_START_DEG + SWEEP_DEG * index / (FRAMES - 1)


class KnobRenderer:
    def __init__(self, style, seed):
        cap = CAP_STYLES[style]
        self.cap_base = to_linear(hex_rgb(cap["base"]))
        self.cap_diffuse = cap["diffuse"]
        self.cap_tint = cap["tint"]
        self.cap_spun = cap["spun"]

        n = FRAME * SUPERSAMPLE
        self.step = 1.0 / SUPERSAMPLE
        coords = (np.arange(n) + 0.5) * self.step - FRAME / 2
        self.x, self.y = np.meshgrid(coords, coords)
        self.r = np.hypot(self.x, self.y)
        self.theta = np.arctan2(self.x, -self.y)  # 0 straight up, clockwise positive

        rng = np.random.default_rng(seed)
        # Spun finish: the lathe leaves concentric rings of slightly different reflectance.
        bins = np.floor(self.r / 0.22).astype(int)
        ring = rng.standard_normal(bins.max() + 2)
        ring = np.convolve(ring, np.array([0.25, 0.5, 0.25]), mode="same")
        self.spun_rings = 1.0 + 0.30 * ring[bins]
        # Fine grain of the anodised skirt, fixed to the metal (it turns with the knob).
        self.grain = rng.standard_normal(4096)

        self.coverage = (self.r <= R_BODY).astype(np.float64)
        self.static_height = self._static_height()

    # --- geometry -------------------------------------------------------------------------

    def _static_height(self):
        r = self.r
        h = np.zeros_like(r)
        # Cap: a very shallow dome with a rounded edge.
        inner = R_CAP - CAP_EDGE
        top = 12.0 - 0.0016 * r * r
        edge_t = np.clip((r - inner) / CAP_EDGE, 0.0, 1.0)
        cap = top - CAP_EDGE * (1.0 - np.sqrt(np.clip(1.0 - edge_t * edge_t, 0.0, 1.0)))
        h = np.where(r <= R_CAP, cap, h)
        # Shoulder between cap and skirt.
        h = np.where((r > R_CAP) & (r <= R_KNURL), 6.0, h)
        return h

    def height(self, turn):
        r = self.r
        h = self.static_height.copy()
        local = self.theta - turn
        # Knurled cone: triangular ridges, fading out at both ends of the cone.
        phase = (local * KNURL_COUNT / (2 * np.pi)) % 1.0
        tri = 1.0 - 4.0 * np.abs(phase - 0.5)
        span = np.clip((r - R_KNURL) / (R_FLANGE - R_KNURL), 0.0, 1.0)
        fade = np.sin(np.pi * np.clip(span * 1.08 - 0.04, 0.0, 1.0)) ** 0.35
        cone = 6.0 - (r - R_KNURL) * 0.52 + 0.55 * tri * fade
        h = np.where((r > R_KNURL) & (r <= R_FLANGE), cone, h)
        # Rounded outer lip down to the panel.
        lip_top = 6.0 - (R_FLANGE - R_KNURL) * 0.52
        t = np.clip((r - R_FLANGE) / (R_BODY - R_FLANGE), 0.0, 1.0)
        lip = lip_top * np.sqrt(np.clip(1.0 - t * t, 0.0, 1.0))
        h = np.where(r > R_FLANGE, lip, h)
        return h

    # --- shading --------------------------------------------------------------------------

    @staticmethod
    def _blinn(nx, ny, nz, light, power):
        hv = half_vector(light)
        return np.clip(nx * hv[0] + ny * hv[1] + nz * hv[2], 0.0, 1.0) ** power

    @staticmethod
    def _lambert(nx, ny, nz, light):
        return np.clip(nx * light[0] + ny * light[1] + nz * light[2], 0.0, 1.0)

    def _spun(self, nx, ny, nz, light, power):
        # Anisotropic highlight of concentric grooves: bright where the groove tangent is
        # perpendicular to the half vector, which gives the bow-tie streak of spun metal.
        hv = half_vector(light)
        rr = np.maximum(self.r, 1e-6)
        tx, ty = -self.y / rr, self.x / rr
        th = tx * hv[0] + ty * hv[1]
        return np.clip(1.0 - th * th, 0.0, 1.0) ** (power / 2) * self._lambert(nx, ny, nz, light) ** 0.5

    def render(self, angle_deg):
        turn = np.radians(angle_deg)
        h = self.height(turn)
        nx, ny, nz = normals_from_height(h, self.step)
        r = self.r
        lights = ((KEY_DIR, KEY_RGB), (FILL_DIR, FILL_RGB))

        def diffuse_light():
            acc = np.broadcast_to(AMBIENT_RGB, r.shape + (3,)).copy()
            for d, c in lights:
                acc += self._lambert(nx, ny, nz, d)[..., None] * c
            return acc

        def specular(power, scale, fill_share=0.35):
            acc = (self._blinn(nx, ny, nz, KEY_DIR, power) * scale)[..., None] * KEY_RGB
            acc += (self._blinn(nx, ny, nz, FILL_DIR, power) * scale * fill_share)[..., None] * FILL_RGB
            return acc

        # Soft studio reflection: metals pick up a bright ceiling and a dark floor.
        env = np.clip(0.55 - 0.45 * ny + 0.1 * nz, 0.0, 1.0)[..., None]
        diff = diffuse_light()

        # Skirt: black anodised aluminium with a faint grain that turns with the knob.
        local = (self.theta - turn) % (2 * np.pi)
        grain = self.grain[(local / (2 * np.pi) * 4096).astype(int) % 4096]
        skirt_base = np.array([0.010, 0.011, 0.013]) * (1.0 + 0.12 * grain)[..., None]
        skirt = skirt_base * diff * 1.2 + specular(70.0, 1.1, 0.5) + specular(10.0, 0.035, 0.2) + env * 0.004
        # The cap shades the shoulder and the inner part of the cone.
        ao = np.clip((r - R_CAP + 0.4) / 4.5, 0.0, 1.0) ** 0.7
        ao = np.where(r > R_CAP, 0.35 + 0.65 * ao, 1.0)
        skirt = skirt * ao[..., None]
        # The raised cap throws a short soft shadow from the key light across the shoulder.
        lift = np.clip(11.0 - h, 0.0, None) / KEY_DIR[2]
        sx, sy = self.x + KEY_DIR[0] * lift * 0.55, self.y + KEY_DIR[1] * lift * 0.55
        shadow = np.clip((R_CAP + 0.8 - np.hypot(sx, sy)) / 2.2, 0.0, 1.0)
        shadow = np.where(r > R_CAP, shadow, 0.0)
        skirt = skirt * (1.0 - 0.6 * shadow)[..., None]

        # Cap: anodised colour with a spun finish.
        base = self.cap_base
        tint = base * self.cap_tint + (1.0 - self.cap_tint) * np.array([0.9, 0.9, 0.9])
        spun = (self._spun(nx, ny, nz, KEY_DIR, 70.0))[..., None] * KEY_RGB
        spun += (self._spun(nx, ny, nz, FILL_DIR, 70.0))[..., None] * FILL_RGB * 0.6
        rings = self.spun_rings[..., None]
        cap = (base * self.cap_diffuse) * diff * (0.94 + 0.06 * rings)
        cap = cap + tint * spun * 0.80 * self.cap_spun * rings
        cap = cap + specular(60.0, 0.16) + env * tint * 0.06

        # Diamond-cut edge of the cap: bare aluminium.
        alu = np.array([0.62, 0.63, 0.66])
        edge = alu * diff * 0.10 + specular(36.0, 1.6, 0.3) + env * alu * 0.05
        in_edge = (r > R_CAP - CAP_EDGE - 0.15) & (r <= R_CAP)

        colour = np.where((r <= R_CAP)[..., None], cap, skirt)
        colour = np.where(in_edge[..., None], edge, colour)

        # Pointer: white paint in a shallow engraved groove.
        ux, uy = np.sin(turn), -np.cos(turn)
        along = self.x * ux + self.y * uy
        across = np.abs(self.x * uy - self.y * ux)
        t = np.clip(along, POINTER_IN, POINTER_OUT)
        dist = np.hypot(along - t, across)
        paint = np.array([0.86, 0.85, 0.80])
        pointer = paint * diff * 0.95 + specular(24.0, 0.10)
        groove = np.clip((dist - POINTER_HALF_WIDTH) / 1.0, 0.0, 1.0)
        groove = 0.22 + 0.78 * groove
        on_cap = (r <= R_CAP - CAP_EDGE - 0.2)[..., None]
        colour = np.where(on_cap & (dist <= POINTER_HALF_WIDTH + 1.0)[..., None], colour * groove[..., None], colour)
        colour = np.where(on_cap & (dist <= POINTER_HALF_WIDTH)[..., None], pointer, colour)

        srgb = to_srgb(colour)
        cov = self.coverage
        weighted = box_downsample(srgb * cov[..., None], SUPERSAMPLE)
        alpha = box_downsample(cov, SUPERSAMPLE)
        rgb = np.where(alpha[..., None] > 0, weighted / np.maximum(alpha[..., None], 1e-9), 0.0)
        return rgb, alpha


def render_strip(style, seed):
    renderer = KnobRenderer(style, seed)
    frames = []
    for i in range(FRAMES):
        rgb, alpha = renderer.render(frame_angle_deg(i))
        frames.append(rgba_bytes(rgb, alpha))
    return np.concatenate(frames, axis=0)
