"""Shared helpers of the artwork generator: colour conversion, lighting, resampling, PNG output."""

import numpy as np
from PIL import Image

# Fixed studio lighting used by every drawing: a warm key light from the upper left and a
# weaker, cooler fill light from the lower right. Screen axes: x right, y down, z towards
# the viewer.
KEY_DIR = np.array([-0.48, -0.58, 0.66])
KEY_DIR = KEY_DIR / np.linalg.norm(KEY_DIR)
KEY_RGB = np.array([1.00, 0.97, 0.92])
FILL_DIR = np.array([0.55, 0.50, 0.67])
FILL_DIR = FILL_DIR / np.linalg.norm(FILL_DIR)
FILL_RGB = np.array([0.70, 0.78, 0.92]) * 0.32
AMBIENT_RGB = np.array([0.80, 0.84, 0.90]) * 0.16


def hex_rgb(argb):
    """0xAARRGGBB or 0xRRGGBB to an sRGB float triple in 0..1."""
    return np.array([((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0])


def to_linear(srgb):
    srgb = np.asarray(srgb, dtype=np.float64)
    return np.where(srgb <= 0.04045, srgb / 12.92, ((srgb + 0.055) / 1.055) ** 2.4)


def to_srgb(lin):
    lin = np.clip(np.asarray(lin, dtype=np.float64), 0.0, 1.0)
    return np.where(lin <= 0.0031308, lin * 12.92, 1.055 * lin ** (1 / 2.4) - 0.055)


def half_vector(light):
    h = light + np.array([0.0, 0.0, 1.0])
    return h / np.linalg.norm(h)


def normals_from_height(h, spacing):
    """Unit normals (nx, ny, nz) of a height field sampled on a grid with the given spacing."""
    gy, gx = np.gradient(h, spacing)
    nz = 1.0 / np.sqrt(gx * gx + gy * gy + 1.0)
    return -gx * nz, -gy * nz, nz


def box_downsample(arr, factor):
    """Average factor x factor blocks of an (H, W, ...) array."""
    h, w = arr.shape[0] // factor, arr.shape[1] // factor
    shaped = arr[: h * factor, : w * factor].reshape(h, factor, w, factor, *arr.shape[2:])
    return shaped.mean(axis=(1, 3))


def smooth_noise_1d(rng, count, correlation):
    """Gaussian-filtered white noise of unit deviation, correlated over about `correlation` samples."""
    pad = int(correlation * 4) + 1
    raw = rng.standard_normal(count + 2 * pad)
    if correlation > 0.3:
        k = np.arange(-pad, pad + 1)
        kernel = np.exp(-0.5 * (k / correlation) ** 2)
        kernel /= kernel.sum()
        raw = np.convolve(raw, kernel, mode="same")
    out = raw[pad: pad + count]
    return out / max(out.std(), 1e-9)


def rgba_bytes(rgb_srgb, alpha=None, dither_rng=None, dither=0.0):
    """Quantise sRGB floats (H, W, 3) and an optional coverage (H, W) to 8-bit RGBA."""
    rgb = np.clip(rgb_srgb, 0.0, 1.0) * 255.0
    if dither_rng is not None and dither > 0:
        rgb = rgb + (dither_rng.random(rgb.shape[:2])[..., None] - 0.5) * dither
    out = np.empty(rgb.shape[:2] + (4,), dtype=np.uint8)
    out[..., :3] = np.clip(np.rint(rgb), 0, 255).astype(np.uint8)
    if alpha is None:
        out[..., 3] = 255
    else:
        out[..., 3] = np.clip(np.rint(np.clip(alpha, 0.0, 1.0) * 255.0), 0, 255).astype(np.uint8)
        out[out[..., 3] == 0, :3] = 0
    return out


def save_png(path, rgba):
    assert rgba.dtype == np.uint8 and rgba.ndim == 3 and rgba.shape[2] == 4
    Image.fromarray(rgba, "RGBA").save(path, format="PNG", compress_level=9)


# Signed distance to a rounded rectangle (negative inside), evaluated on pixel-centre grids.
def rounded_rect_sdf(x, y, left, top, width, height, radius):
    cx, cy = left + width / 2, top + height / 2
    qx = np.abs(x - cx) - (width / 2 - radius)
    qy = np.abs(y - cy) - (height / 2 - radius)
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - radius
