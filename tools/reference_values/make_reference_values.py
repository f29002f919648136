#!/usr/bin/env python3
"""Computes reference values for the engine's kernels from their written formulas, in high
precision (mpmath), and writes them as tests/support/ReferenceValues.h.

Nothing here reads the engine's code: each kernel is written again from its description, step
by step, and evaluated with 40 significant digits. The only inputs taken from the repository are
data: the constant tables (from tools/constants/encode_constants.py) and the 259-tap table of
the first linear-phase stage (engine/bloom/LinearPhaseFirTable259.h, which only lists numbers).
The unit tests named *_reference_test.cpp compare the engine against the table.

Test inputs are generated here, rounded to single precision and written into the table as well,
so that the engine and this script see the same samples.

Needs python3-mpmath. Usage: make_reference_values.py [output header]
"""
import importlib.util
import math
import re
import struct
import sys
from pathlib import Path

import mpmath
from mpmath import mp, mpf

mp.dps = 40

ROOT = Path(__file__).resolve().parents[2]
OUTPUT = ROOT / "tests" / "support" / "ReferenceValues.h"

loader_spec = importlib.util.spec_from_file_location("encode_constants", ROOT / "tools" / "constants" / "encode_constants.py")
constants = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(constants)

PI = mp.pi


def f32(x):
    """Rounds to the nearest single-precision value."""
    return struct.unpack("f", struct.pack("f", float(x)))[0]


def db_to_gain(db):
    return mpf(10) ** (mpf(db) / 20)


# ---------------------------------------------------------------------------------------------
# Output
# ---------------------------------------------------------------------------------------------

lines = []


def emit(text=""):
    lines.append(text)


def number(x):
    return repr(float(x))


def emit_array(name, values, kind="double", per_line=4):
    values = list(values)
    emit(f"inline constexpr {kind} {name}[{len(values)}] = {{")
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        suffix = "f" if kind == "float" else ""
        emit("    " + ", ".join(number(v) + suffix for v in chunk) + ",")
    emit("};")


def emit_scalar(name, value, kind="double"):
    suffix = "f" if kind == "float" else ""
    emit(f"inline constexpr {kind} {name} = {number(value)}{suffix};")


# ---------------------------------------------------------------------------------------------
# Test inputs
# ---------------------------------------------------------------------------------------------

def tone_mix(n, rate, parts, step_at=None, step_gain=1.0):
    """Sum of sines (amplitude, Hz, phase) rounded to float; after step_at the level changes."""
    out = []
    for i in range(n):
        v = sum(a * math.sin(2.0 * math.pi * hz * i / rate + ph) for a, hz, ph in parts)
        if step_at is not None and i >= step_at:
            v *= step_gain
        out.append(f32(v))
    return out


def biquad_run(coeffs, xs):
    """Transposed direct form II: y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y."""
    b0, b1, b2, a1, a2 = coeffs
    s1 = s2 = mpf(0)
    out = []
    for x in xs:
        x = mpf(x)
        y = b0 * x + s1
        s1 = b1 * x - a1 * y + s2
        s2 = b2 * x - a2 * y
        out.append(y)
    return out


class Biquad:
    def __init__(self, coeffs=(1, 0, 0, 0, 0)):
        self.c = [mpf(v) for v in coeffs]
        self.s1 = mpf(0)
        self.s2 = mpf(0)

    def __call__(self, x):
        b0, b1, b2, a1, a2 = self.c
        y = b0 * x + self.s1
        self.s1 = b1 * x - a1 * y + self.s2
        self.s2 = b2 * x - a2 * y
        return y


def response_db(sections, f, rate):
    """Magnitude of a cascade of (b0, b1, b2, a1, a2) sections at f, in dB."""
    z = mpmath.exp(-2j * PI * mpf(f) / mpf(rate))
    h = mpf(1)
    for b0, b1, b2, a1, a2 in sections:
        h *= (b0 + b1 * z + b2 * z * z) / (1 + a1 * z + a2 * z * z)
    return 20 * mpmath.log10(abs(h))


def cookbook_shelf(high, rate, f, q, gain_factor):
    """The cookbook shelf as the framework designs it (A from the square root of the gain
    factor, the cutoff not below 2 Hz), divided by a0."""
    a = mpmath.sqrt(mpf(gain_factor))
    w = 2 * PI * max(mpf(f), mpf(2)) / mpf(rate)
    c, s = mpmath.cos(w), mpmath.sin(w)
    beta = s * mpmath.sqrt(a) / mpf(q)
    if high:
        raw = (a * ((a + 1) + (a - 1) * c + beta), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - beta),
               (a + 1) - (a - 1) * c + beta, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - beta)
    else:
        raw = (a * ((a + 1) - (a - 1) * c + beta), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - beta),
               (a + 1) + (a - 1) * c + beta, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - beta)
    a0 = raw[3]
    return (raw[0] / a0, raw[1] / a0, raw[2] / a0, raw[4] / a0, raw[5] / a0)


# ---------------------------------------------------------------------------------------------
# Kaiser half-band designs of the Iron kernel's inner oversampling
# ---------------------------------------------------------------------------------------------

def bessel_i0(x):
    """The power series of I0, summed until a term falls below 1e-18 of the sum (63 terms at
    most), evaluated with 40 digits."""
    total = mpf(1)
    term = mpf(1)
    half = mpf(x) / 2
    for k in range(1, 64):
        term *= (half / k) ** 2
        total += term
        if term < total * mpf("1e-18"):
            break
    return total


def kaiser_half_band(n, beta):
    m = (n - 1) // 2
    beta = mpf(beta)
    taps = []
    for i in range(n):
        r = mpf(i - m) / m
        w = bessel_i0(beta * mpmath.sqrt(max(mpf(0), 1 - r * r))) / bessel_i0(beta)
        if i == m:
            sinc = mpf("0.5")
        else:
            arg = (i - m) * PI / 2
            sinc = mpmath.sin(arg) * mpf("0.5") / arg
        taps.append(w * sinc)
    total = mpmath.fsum(taps)
    return [t / total for t in taps]


HALF_BAND_DESIGNS = [(31, "10.0"), (27, "9.75"), (15, "8.25")]


def half_band_section():
    emit("// Kaiser half-band designs (taps, beta): 31 and 10, 27 and 9.75, 15 and 8.25; every tap.")
    emit("namespace halfBand")
    emit("{")
    for n, beta in HALF_BAND_DESIGNS:
        emit_array(f"taps{n}", kaiser_half_band(n, beta))
    emit("} // namespace halfBand")
    emit()


# ---------------------------------------------------------------------------------------------
# Compressor
# ---------------------------------------------------------------------------------------------

KNEE_DB, ATTACK_MS, RMS_MS = (mpf(v) for v in constants.COMPRESSOR)


def one_pole(ms, rate):
    return mpmath.exp(-1 / (mpf(ms) * mpf("0.001") * mpf(rate)))


def gain_reduction(level_db, threshold_db):
    half = KNEE_DB / 2
    over = level_db - threshold_db
    if over <= -half:
        return mpf(0)
    if over >= half:
        return mpf("0.5") * over
    return mpf("0.5") * (over + half) ** 2 / (2 * KNEE_DB)


def compressor_run(settings, channels, block):
    rate = mpf(settings["rate"])
    threshold = mpf(settings["thresholdDb"]) + mpf(settings["thresholdOffsetDb"])
    tf = mpf(settings["timeFactor"])
    release = max(tf * mpf(settings["releaseMs"]), mpf(1))
    attack = one_pole(ATTACK_MS, rate)
    fast_release, slow_release = one_pole(release, rate), one_pole(4 * release, rate)
    auto_fast, auto_slow = one_pole(max(80 * tf, 1), rate), one_pole(max(800 * tf, 1), rate)
    rms = one_pole(RMS_MS, rate)
    avg_coeff = mpmath.exp(-1 / (mpf("0.25") * rate))
    hpf_on = settings["scHpfHz"] > 10
    fc = min(max(mpf(settings["scHpfHz"]), 1), mpf("0.45") * rate)
    g = mpmath.tan(PI * fc / rate)
    k_svf = mpmath.sqrt(2)
    a1 = 1 / (1 + g * (g + k_svf))
    a2 = g * a1
    a3 = g * a2
    makeup = mpf(settings["makeupGain"])

    k = len(channels)
    n = len(channels[0])
    st = {name: [mpf(0)] * k for name in ("ic1", "ic2", "env", "fast", "slow", "ms", "avg", "last", "fb")}
    out = [[mpf(0)] * n for _ in range(k)]
    meters = [mpf(0), mpf(0), mpf(0)]

    for start in range(0, n, block):
        big = mpf(0)
        chan_max = [mpf(0), mpf(0)]
        for s in range(start, min(n, start + block)):
            grs = []
            for ch in range(k):
                x = st["fb"][ch] if settings["feedback"] else mpf(channels[ch][s])
                diff = x - st["ic2"][ch]
                band = a1 * st["ic1"][ch] + a2 * diff
                low = st["ic2"][ch] + a2 * st["ic1"][ch] + a3 * diff
                st["ic1"][ch] = 2 * band - st["ic1"][ch]
                st["ic2"][ch] = 2 * low - st["ic2"][ch]
                if hpf_on:
                    x = x - k_svf * band - low
                st["ms"][ch] = rms * st["ms"][ch] + (1 - rms) * x * x
                level = abs(x) if settings["peakDetect"] else mpmath.sqrt(st["ms"][ch])
                st["avg"][ch] = avg_coeff * st["avg"][ch] + (1 - avg_coeff) * st["last"][ch]
                m = min(max((st["avg"][ch] - mpf("0.5")) / mpf("5.5"), 0), 1)
                if level > st["env"][ch]:
                    st["fast"][ch] = attack * st["fast"][ch] + (1 - attack) * level
                    st["slow"][ch] = st["fast"][ch]
                else:
                    cf, cs = (auto_fast, auto_slow) if settings["autoRelease"] else (fast_release, slow_release)
                    st["fast"][ch] = cf * st["fast"][ch] + (1 - cf) * level
                    st["slow"][ch] = cs * st["slow"][ch] + (1 - cs) * level
                w = mpf("0.85") - mpf("0.65") * m if settings["autoRelease"] else mpf("0.6")
                st["env"][ch] = w * st["fast"][ch] + (1 - w) * st["slow"][ch]
                e = st["env"][ch]
                level_db = max(20 * mpmath.log10(e), mpf(-120)) if e > 0 else mpf(-120)
                grs.append(gain_reduction(level_db, threshold))
            g_max = max([mpf(0)] + grs)
            big = max(big, g_max)
            for ch in range(k):
                chan_max[ch] = max(chan_max[ch], g_max if settings["link"] else grs[ch])
            for ch in range(k):
                applied = g_max if settings["link"] else grs[ch]
                gain = min(max(db_to_gain(-applied), 0), 1)
                st["last"][ch] = applied
                x = mpf(channels[ch][s])
                if settings["feedback"]:
                    y = gain * x
                    out[ch][s] = y * makeup
                    st["fb"][ch] = y
                else:
                    out[ch][s] = gain * makeup * x
        clamp = lambda v: min(max(v, 0), 40)
        meters[0] = clamp(mpf("0.7") * meters[0] + mpf("0.3") * big)
        meters[1] = clamp(mpf("0.7") * meters[1] + mpf("0.3") * chan_max[0])
        meters[2] = clamp(mpf("0.7") * meters[2] + mpf("0.3") * (chan_max[1] if k == 2 else chan_max[0]))
    return out, meters


COMPRESSOR_LENGTH = 1536
COMPRESSOR_BLOCK = 256
COMPRESSOR_STRIDE = 8
COMPRESSOR_CASES = [
    ("rmsLinkedFeedForward", dict(rate=48000, thresholdDb=-20.0, thresholdOffsetDb=0.0, timeFactor=1.0, releaseMs=80.0,
                                  makeupGain=1.4125375, peakDetect=False, feedback=False, link=True, autoRelease=False,
                                  scHpfHz=120.0)),
    ("peakUnlinkedFeedbackAuto", dict(rate=44100, thresholdDb=-24.0, thresholdOffsetDb=0.4, timeFactor=1.05,
                                      releaseMs=600.0, makeupGain=1.0, peakDetect=True, feedback=True, link=False,
                                      autoRelease=True, scHpfHz=10.0)),
]

STATIC_THRESHOLD_DB = -18.0
STATIC_LEVELS_DB = [-40.0, -24.0, -21.5, -20.0, -18.0, -16.0, -15.0, -12.0, -6.0, 0.0]


def compressor_section():
    emit("// Compressor. Static curve: steady gain reduction (dB) of a constant input at each level")
    emit("// (peak detection, threshold -18 dB). Blocks: both channels of a stereo input processed in")
    emit("// calls of `blockSize` samples, every `stride`-th output sample, and the three meters after")
    emit("// the last call.")
    emit("namespace compressor")
    emit("{")
    emit_array("constants", [KNEE_DB, ATTACK_MS, RMS_MS], "float")
    emit_scalar("staticThresholdDb", STATIC_THRESHOLD_DB, "float")
    emit_array("staticLevelsDb", STATIC_LEVELS_DB, "float")
    emit_array("staticGainReductionDb", [gain_reduction(mpf(l), mpf(STATIC_THRESHOLD_DB)) for l in STATIC_LEVELS_DB])
    emit(f"inline constexpr int length = {COMPRESSOR_LENGTH};")
    emit(f"inline constexpr int blockSize = {COMPRESSOR_BLOCK};")
    emit(f"inline constexpr int stride = {COMPRESSOR_STRIDE};")
    left = tone_mix(COMPRESSOR_LENGTH, 48000, [(0.6, 997.0, 0.0), (0.05, 60.0, 0.2)], COMPRESSOR_LENGTH // 2, 0.2)
    right = tone_mix(COMPRESSOR_LENGTH, 48000, [(0.2, 211.0, 0.4)])
    emit_array("inputLeft", left, "float")
    emit_array("inputRight", right, "float")
    for name, s in COMPRESSOR_CASES:
        out, meters = compressor_run(s, [left, right], COMPRESSOR_BLOCK)
        emit(f"namespace {name}")
        emit("{")
        for key in ("rate", "thresholdDb", "thresholdOffsetDb", "timeFactor", "releaseMs", "makeupGain", "scHpfHz"):
            emit_scalar(key, s[key], "double" if key == "rate" else "float")
        for key in ("peakDetect", "feedback", "link", "autoRelease"):
            emit(f"inline constexpr bool {key} = {'true' if s[key] else 'false'};")
        emit_array("outputLeft", out[0][::COMPRESSOR_STRIDE])
        emit_array("outputRight", out[1][::COMPRESSOR_STRIDE])
        emit_array("meters", meters)
        emit(f"}} // namespace {name}")
    emit("} // namespace compressor")
    emit()


# ---------------------------------------------------------------------------------------------
# Equaliser
# ---------------------------------------------------------------------------------------------

def design_biquad(kind, f, q, gain_db, rate):
    a = mpf(10) ** (mpf(gain_db) / 40)
    w = 2 * PI * mpf(f) / mpf(rate)
    c, s = mpmath.cos(w), mpmath.sin(w)
    q = mpf(q)
    if kind == 1:
        alpha = s / (2 * q)
        a0 = 1 + alpha / a
        return ((1 + alpha * a) / a0, -2 * c / a0, (1 - alpha * a) / a0, -2 * c / a0, (1 - alpha / a) / a0)
    beta = mpmath.sqrt(a) * s / q
    if kind == 0:
        a0 = (a + 1) + (a - 1) * c + beta
        return (a * ((a + 1) - (a - 1) * c + beta) / a0, 2 * a * ((a - 1) - (a + 1) * c) / a0,
                a * ((a + 1) - (a - 1) * c - beta) / a0, -2 * ((a - 1) + (a + 1) * c) / a0,
                ((a + 1) + (a - 1) * c - beta) / a0)
    a0 = (a + 1) - (a - 1) * c + beta
    return (a * ((a + 1) + (a - 1) * c + beta) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
            a * ((a + 1) + (a - 1) * c - beta) / a0, 2 * ((a - 1) - (a + 1) * c) / a0,
            ((a + 1) - (a - 1) * c - beta) / a0)


DESIGN_CASES = [
    (0, 60.0, 0.7, 6.0, 48000.0),
    (1, 1000.0, 1.4, -4.5, 44100.0),
    (2, 12000.0, 0.5, 3.0, 96000.0),
    (1, 20.0, 40.0, 12.0, 192000.0),
    (0, 33.655, 0.46789, -12.165, 44100.0),
    (2, 16323.0, 0.7, -13.086, 48000.0),
]

# Band shapes (Hz, Q, dB per section) like rows of the band tables, used here as plain inputs.
EQ_SHAPES = [
    [(33.655, 0.46789, -12.165), (22.935, 0.20693, -3.3737), (560.56, 0.55671, 1.223), (3595.1, 0.14686, 0.000298),
     (7687.3, 0.064163, 0.00031)],
    [(220.1, 0.56342, 11.995), (6722.1, 0.46224, -0.01562), (59.233, 0.79573, 0.053375), (23.399, 0.32435, 0.0002),
     (13303.0, 0.42794, -0.0037148)],
    [(16323.0, 0.7, -13.086), (769.54, 0.38996, 0.81517), (1000.0, 1.0, 0.0), (1000.0, 1.0, 0.0), (1000.0, 1.0, 0.0)],
]
EQ_TYPES = [[0, 1, 1, 1, 1], [1, 1, 1, 1, 1], [2, 1, 1, 1, 1]]
EQ_FREQ_FACTORS = [1.012, 0.985, 1.0]
EQ_GAIN_FACTORS = [0.97, 1.02, 1.0]
EQ_RATE = 44100.0
EQ_RESPONSE_HZ = [20.0, 35.0, 60.0, 120.0, 220.0, 500.0, 1000.0, 2500.0, 6000.0, 10000.0, 16000.0, 20000.0]
EQ_IMPULSE_LENGTH = 256


def eq_sections():
    """Every section of the three bands as setBandSections designs it at EQ_RATE."""
    hi = f32(EQ_RATE * 0.49)
    if EQ_RATE <= 48000 and hi > 20900:
        hi = 20900.0
    lo = min(20.0, hi)
    out = []
    for band in range(3):
        for i in range(5):
            hz, q, db = (f32(v) for v in EQ_SHAPES[band][i])
            f = f32(f32(EQ_FREQ_FACTORS[band]) * hz)
            f = min(max(f, lo), hi)
            g = f32(f32(EQ_GAIN_FACTORS[band]) * db)
            out.append(design_biquad(EQ_TYPES[band][i], f, q, g, EQ_RATE))
    return out


def eq_section():
    emit("// Equaliser. designBiquad for a few cases (type, Hz, Q, dB, rate; b0 b1 b2 a1 a2). Then three")
    emit("// bands set with the shapes below and tolerance factors at 44.1 kHz (all five sections each):")
    emit("// the cascade's response in dB at `responseHz`, and the first samples of its response to an")
    emit("// impulse of 0.5.")
    emit("namespace eq")
    emit("{")
    emit(f"inline constexpr int designCount = {len(DESIGN_CASES)};")
    emit_array("designInputs", [v for case in DESIGN_CASES for v in case], per_line=5)
    emit_array("designCoefficients", [c for case in DESIGN_CASES for c in design_biquad(*case)], per_line=5)
    emit_scalar("rate", EQ_RATE)
    emit_array("shapes", [v for band in EQ_SHAPES for sec in band for v in sec], "float", per_line=3)
    emit_array("freqFactors", EQ_FREQ_FACTORS, "float")
    emit_array("gainFactors", EQ_GAIN_FACTORS, "float")
    sections = eq_sections()
    emit_array("responseHz", EQ_RESPONSE_HZ)
    emit_array("responseDb", [response_db(sections, f, EQ_RATE) for f in EQ_RESPONSE_HZ])
    impulse = [0.5] + [0.0] * (EQ_IMPULSE_LENGTH - 1)
    signal = impulse
    for sec in sections:
        signal = [f32(v) for v in biquad_run(sec, signal)]
    emit_array("impulseResponse", signal)
    emit("} // namespace eq")
    emit()


# ---------------------------------------------------------------------------------------------
# Oversamplers: the linear-phase FIR stages and the band-limit filters
# ---------------------------------------------------------------------------------------------

def read_table_259():
    text = (ROOT / "engine" / "bloom" / "LinearPhaseFirTable259.h").read_text()
    body = text[text.index("linearPhaseFir259[259]"):]
    body = body[body.index("{") + 1:body.index("}")]
    values = [mpf(v) for v in re.findall(r"[-+]?\d[\d.]*(?:e[-+]?\d+)?", body)]
    assert len(values) == 259
    return values


# The two half-band stages, from their design odd-offset taps.
HALF_BAND_39_ODD = ["0.312853477490719", "-0.0907538931361264", "0.0410927761312586", "-0.019062970113618825",
                    "0.008181624893893335", "-0.003075280265205164", "0.000963325645475518",
                    "-0.00023563840298748267", "4.0201443239967926e-05", "-3.623686648418395e-06"]
HALF_BAND_23_ODD = ["0.30639045366525247", "-0.07499691997161655", "0.023784663712306277", "-0.006158791923859404",
                    "0.001072657739230923", "-9.206322131369834e-05"]


STAGE0_CENTRE = ["0.47266517797192537", "0.3170017888550765", "0.027077643587786953", "-0.10236759103920755",
                 "-0.026600580108809127", "0.057537826149394775"]
STAGE0_ENDS = ["1.4104297585023736e-06", "8.566556450594047e-06", "2.443886572737658e-05"]


def half_band_from_odd(odd):
    n = 4 * len(odd) - 1
    m = (n - 1) // 2
    taps = [mpf(0)] * n
    taps[m] = mpf("0.5")
    for k, v in enumerate(odd):
        taps[m - (2 * k + 1)] = mpf(v)
        taps[m + (2 * k + 1)] = mpf(v)
    return taps


def linear_phase_up_down(stage_taps, x):
    """Zero-stuffing interpolation by 2 per stage (gain 2) and decimation by 2 per stage, each a
    plain convolution from silence, with the pad delay at the top rate that rounds the total
    delay up to whole base-rate samples. Returns the top-rate signal (as handed to the kernel,
    rounded to float) and the base-rate result."""
    stages = len(stage_taps)
    factor = 2 ** stages
    total = sum((factor // 2 ** (s + 1)) * (len(t) - 1) for s, t in enumerate(stage_taps))
    pad = (factor - total % factor) % factor

    signal = [mpf(v) for v in x]
    for taps in stage_taps:
        stuffed = []
        for v in signal:
            stuffed += [v, mpf(0)]
        signal = [2 * mpmath.fsum(taps[i] * stuffed[k - i] for i in range(len(taps)) if 0 <= k - i)
                  for k in range(len(stuffed))]
    top = [f32(v) for v in signal]
    top = [0.0] * pad + top[:len(top) - pad]

    signal = [mpf(v) for v in top]
    for taps in reversed(stage_taps):
        signal = [mpmath.fsum(taps[i] * signal[2 * k - i] for i in range(len(taps)) if 0 <= 2 * k - i)
                  for k in range(len(signal) // 2)]
    return top, [f32(v) for v in signal], (total + pad) // factor


# Band-limit tables as designed (b0, b1, b2, a1, a2 per section).
BAND_LIMIT = {
    "A": [("0.003314850957", "0.006223798635", "0.003314850957", "-0.8583110388", "0.2189913597"),
          ("1", "1.208015797", "1", "-0.7088980225", "0.3851786715"),
          ("1", "0.6039762082", "1", "-0.5194592714", "0.5982720681"),
          ("1", "0.2535699655", "1", "-0.3723335769", "0.7700877018"),
          ("1", "0.07851320665", "1", "-0.2851706682", "0.8860292295"),
          ("1", "0.007209860168", "1", "-0.2491209535", "0.9655754849")],
    "B": [("0.0002275800789", "8.895622516e-05", "0.0002275800789", "-0.7182364297", "0"),
          ("1", "1", "0", "-1.439855833", "0.5662134478"),
          ("1", "-0.7530563007", "1", "-1.447833528", "0.6813752892"),
          ("1", "-1.159576232", "1", "-1.45679651", "0.7989969084"),
          ("1", "-1.319845093", "1", "-1.465424869", "0.8869155346"),
          ("1", "-1.38801723", "1", "-1.475103577", "0.9445433566"),
          ("1", "-1.414008051", "1", "-1.489350426", "0.9834408957")],
    "C": [("6.0691554e-05", "1.482803246e-05", "6.0691554e-05", "-1.71438046", "0.7386685233"),
          ("1", "-1.438317988", "1", "-1.744457167", "0.7907385881"),
          ("1", "-1.720759714", "1", "-1.784418446", "0.859798401"),
          ("1", "-1.803482415", "1", "-1.817677308", "0.9169489284"),
          ("1", "-1.835457353", "1", "-1.840255024", "0.9550350109"),
          ("1", "-1.849093684", "1", "-1.854962652", "0.9784363666"),
          ("1", "-1.854310292", "1", "-1.866099729", "0.9936484668")],
}
BAND_LIMIT_FACTOR = {"A": 1, "B": 2, "C": 3}
BAND_LIMIT_HZ = [1000.0, 10000.0, 20000.0, 22050.0, 24000.0, 30000.0]
BAND_LIMIT_BASE_RATE = 44100.0
OVERSAMPLER_LENGTH = 256
OVERSAMPLER_TOP_STRIDE = 16


def oversampler_section():
    emit("// Oversamplers. Linear phase: the three FIR stages in order (the 259-tap table is read from")
    emit("// the engine's data, the half-bands from their design taps), an input block from silence")
    emit("// through one and three stages: every `topStride`-th top-rate sample and the whole block")
    emit("// after the way down. Band-limit filters: the design tables, their DC group delay, the")
    emit("// fractional delay that pads pre and post filters to whole base-rate samples, the response")
    emit("// at 44.1 kHz x 2^factor, and the first samples of table A's impulse response.")
    emit("namespace oversampler")
    emit("{")
    x = tone_mix(OVERSAMPLER_LENGTH, 44100, [(0.5, 1000.0, 0.1), (0.25, 9000.0, 1.0), (0.1, 19000.0, 0.5)])
    x[20] = f32(x[20] + 0.4)
    emit(f"inline constexpr int length = {OVERSAMPLER_LENGTH};")
    emit(f"inline constexpr int topStride = {OVERSAMPLER_TOP_STRIDE};")
    emit_array("input", x, "float")
    tables = [read_table_259(), half_band_from_odd(HALF_BAND_39_ODD), half_band_from_odd(HALF_BAND_23_ODD)]
    emit("// The first stage's design values: the centre tap and its neighbours at offsets 1..5, and the")
    emit("// three outermost taps.")
    emit_array("stage0Centre", [mpf(v) for v in STAGE0_CENTRE])
    emit_array("stage0Ends", [mpf(v) for v in STAGE0_ENDS])
    emit_array("halfBand39", tables[1])
    emit_array("halfBand23", tables[2])
    for stages in (1, 3):
        top, down, latency = linear_phase_up_down(tables[:stages], x)
        emit(f"namespace stages{stages}")
        emit("{")
        emit(f"inline constexpr int latency = {latency};")
        emit_array("up", top[::OVERSAMPLER_TOP_STRIDE])
        emit_array("down", down)
        emit(f"}} // namespace stages{stages}")

    for name, table in BAND_LIMIT.items():
        sections = [tuple(mpf(v) for v in s) for s in table]
        factor = BAND_LIMIT_FACTOR[name]
        d = 2 ** factor
        group = mpmath.fsum((b1 + 2 * b2) / (b0 + b1 + b2) - (a1 + 2 * a2) / (1 + a1 + a2)
                            for b0, b1, b2, a1, a2 in sections)
        e = 2 * group / d
        whole = int(mpmath.ceil(e - mpf("1e-9")))
        g = (whole - e) * d
        steps = min(max(int(mpmath.floor(g + mpf("1e-9"))), 0), 7)
        r = g - steps
        coefficient = (1 - r) / (1 + r) if r > mpf("1e-6") else mpf(0)
        emit(f"namespace table{name}")
        emit("{")
        emit(f"inline constexpr int count = {len(sections)};")
        emit_array("sections", [v for s in sections for v in s], per_line=5)
        emit_scalar("groupDelayAtDc", group)
        emit(f"inline constexpr int fractionalDelaySamples = {whole};")
        emit(f"inline constexpr int steps = {steps};")
        emit_scalar("allpassCoefficient", coefficient)
        rate = BAND_LIMIT_BASE_RATE * d
        emit_array("responseDb", [response_db(sections, f, rate) for f in BAND_LIMIT_HZ])
        if name == "A":
            impulse = biquad_cascade_run(sections, [1.0] + [0.0] * 63)
            emit_array("impulseResponse", impulse)
        emit(f"}} // namespace table{name}")
    emit_array("responseHz", BAND_LIMIT_HZ)
    emit_scalar("baseRate", BAND_LIMIT_BASE_RATE)
    emit("} // namespace oversampler")
    emit()


def biquad_cascade_run(sections, xs):
    signal = [mpf(v) for v in xs]
    for sec in sections:
        signal = biquad_run(sec, signal)
    return signal


# ---------------------------------------------------------------------------------------------
# Satin
# ---------------------------------------------------------------------------------------------

C = [mpf(v) for v in constants.STAGE]
SATIN_RATE = 96000.0


def satin_high_pass(rate, f, q):
    k = mpmath.tan(PI * f / rate)
    n = 1 / (1 + k / q + k * k)
    return (n, -2 * n, n, 2 * n * (k * k - 1), n * (1 - k / q + k * k))


def satin_low_pass(rate, f, q):
    k = 1 / mpmath.tan(PI * f / rate)
    n = 1 / (1 + k / q + k * k)
    return (n, 2 * n, n, 2 * n * (1 - k * k), n * (1 - k / q + k * k))


class Satin:
    """The Satin stage for one voicing and a fixed amount."""

    def __init__(self, kernel, amount, rate=SATIN_RATE):
        rate = mpf(rate)
        nyq = mpf("0.49") * rate
        clamp = lambda f: mpf(1) if f < 1 else min(f, nyq)
        one_pole = lambda f: 1 - mpmath.exp(-2 * PI * f / rate)
        a = min(max(mpf(f32(amount)), 0), 1)
        self.air = kernel == 1
        self.rms_coefficient = 1 - mpmath.exp(-1 / (mpf("0.1") * rate))
        self.peak_decay = mpmath.exp(-1 / (mpf("0.5") * rate))
        self.dc_leak = mpmath.exp(-2 * PI * 5 / rate)
        first = 16 if self.air else 43
        il, ie, iq, ij, i_f, ix, ir = range(first, first + 7)
        self.even_follow = one_pole(C[il])
        self.odd_follow = one_pole(C[ij])
        self.odd_exponent = C[ix]
        self.odd_floor = C[ir] ** 2
        proto = {"E": satin_low_pass(rate, min(C[ie], nyq), C[iq]),
                 "F": satin_low_pass(rate, min(C[i_f], nyq), 1 / mpmath.sqrt(2))}
        if self.air:
            self.dry = db_to_gain(a * C[3] + C[2])
            self.shelf_weight = a * C[13] + C[12]
            proto["A"] = satin_high_pass(rate, clamp(C[4]), C[5] + a ** 3 * C[6])
            proto["B"] = cookbook_shelf(True, rate, clamp(C[7]), C[8], db_to_gain(a * C[10] + C[9] + a * a * C[11]))
            proto["C"] = satin_low_pass(rate, clamp(C[14]), C[15])
            self.even_gain = db_to_gain(a * C[24] + C[23] + a ** 2 * C[25] + a ** 3 * C[26])
            self.odd_gain = db_to_gain(a * C[28] + C[27] + a ** 2 * C[29])
        else:
            self.dry = db_to_gain(C[30])
            self.low_weight1 = a * C[35] + a ** 2 * C[36] + a ** 3 * C[37]
            self.low_weight2 = a * C[41] + C[40] + a ** 2 * C[42]
            proto["A"] = satin_high_pass(rate, clamp(C[31]), C[32])
            proto["C"] = satin_low_pass(rate, clamp(C[33]), C[34])
            proto["D"] = satin_low_pass(rate, clamp(C[38]), C[39])
            self.even_gain = db_to_gain(a * C[51] + C[50] + a ** 2 * C[52] + a ** 3 * C[53])
            self.odd_gain = db_to_gain(a * C[55] + C[54] + a ** 2 * C[56])
        self.proto = proto

    def settled(self, x):
        """A constant input's settled output: the odd part alone."""
        x = mpf(x)
        return self.odd_gain * x ** 3 / (x * x + self.odd_floor) ** self.odd_exponent

    def run(self, channels):
        n = len(channels[0])
        count = len(channels)
        inv = mpf(1) / count
        ln_ref = mpmath.log(C[0])
        record = [mpf(0)] * n
        outs = []
        for xs in channels:
            f = {k: Biquad(v) for k, v in self.proto.items()}
            mean_square = even_low = odd_low = peak = last_product = even_high = mpf(0)
            weight = mpf(1)
            countdown = 0
            out = []
            for j, x in enumerate(xs):
                x = mpf(x)
                mean_square += (x * x - mean_square) * self.rms_coefficient
                countdown -= 1
                if countdown <= 0:
                    countdown = 8
                    weight = 1 / (mpmath.exp((mpf("0.5") * mpmath.log(mean_square + mpf("1e-30")) - ln_ref) * C[1]) + 1)
                u = f["A"](x)
                if self.air:
                    v = f["B"](u)
                    w = f["C"](v)
                    s = v + weight * self.shelf_weight * w
                else:
                    w = f["C"](u)
                    y = f["D"](u)
                    s = u + self.low_weight1 * w + weight * self.low_weight2 * y
                even_low += self.even_follow * (x - even_low)
                odd_low += self.odd_follow * (x - odd_low)
                e = f["E"](x)
                ff = f["F"](x)
                p = even_low * e
                h = self.dc_leak * even_high + (p - last_product)
                last_product = p
                even_high = h
                peak = max(peak * self.peak_decay, max(abs(odd_low), abs(ff)))
                q = mpmath.exp(-self.odd_exponent * mpmath.log(peak * peak + self.odd_floor)) * odd_low ** 2 * ff
                record[j] += (h * self.even_gain + q * self.odd_gain) * inv
                out.append(h * self.even_gain + self.dry * s + q * self.odd_gain)
            outs.append(out)
        return outs, record


SATIN_LENGTH = 1024
SATIN_STRIDE = 4
SATIN_CASES = [("air", 1, 0.6), ("body", 2, 0.35)]
SATIN_LEVELS = [0.05, 0.2, 0.7]


def satin_section():
    emit("// Satin at 96 kHz. Per voicing (kernel, amount): a stereo block from a reset state, every")
    emit("// `stride`-th output sample of each channel and of the record; and the settled output of a")
    emit("// constant input at each of `levels`.")
    emit("namespace satin")
    emit("{")
    emit_scalar("rate", SATIN_RATE)
    emit(f"inline constexpr int length = {SATIN_LENGTH};")
    emit(f"inline constexpr int stride = {SATIN_STRIDE};")
    left = tone_mix(SATIN_LENGTH, SATIN_RATE, [(0.45, 440.0, 0.0), (0.2, 3100.0, 0.7)], SATIN_LENGTH // 2, 1.6)
    right = tone_mix(SATIN_LENGTH, SATIN_RATE, [(0.3, 95.0, 1.1), (0.02, 12000.0, 0.0)])
    emit_array("inputLeft", left, "float")
    emit_array("inputRight", right, "float")
    emit_array("levels", SATIN_LEVELS, "float")
    emit_array("constants", C)
    for name, kernel, amount in SATIN_CASES:
        stage = Satin(kernel, amount)
        (out_l, out_r), record = stage.run([left, right])
        emit(f"namespace {name}")
        emit("{")
        emit(f"inline constexpr int kernel = {kernel};")
        emit_scalar("amount", amount, "float")
        emit_array("outputLeft", out_l[::SATIN_STRIDE])
        emit_array("outputRight", out_r[::SATIN_STRIDE])
        emit_array("record", record[::SATIN_STRIDE])
        emit_array("settled", [stage.settled(f32(v)) for v in SATIN_LEVELS])
        emit(f"}} // namespace {name}")
    emit("} // namespace satin")
    emit()


# ---------------------------------------------------------------------------------------------
# Iron
# ---------------------------------------------------------------------------------------------

E = [mpf(f32(v)) for v in constants.BLOOM_ENGINE]
# The feedback smoothing constant is a per-sample coefficient at 96 kHz; at another kernel rate
# the same time constant is E8^(96000 / rate).
SMOOTHING_REFERENCE_RATE = mpf(96000)


class IronCell:
    """The saturator of the Iron kernel with its coefficient block."""

    def __init__(self, rate):
        self.c = E[6]
        self.b = E[5]
        self.tb = mpmath.tanh(self.c * self.b)
        self.s = 1 - self.tb ** 2
        self.feedback = E[7]
        ratio = SMOOTHING_REFERENCE_RATE / mpf(rate)
        self.smoothing = E[8] ** ratio
        self.smoothing2x = E[8] ** (ratio / 2)
        self.smoothing4x = E[8] ** (ratio / 4)
        self.dc2x = mpmath.exp(-2 * PI * 20 / (2 * mpf(rate)))
        self.dc4x = mpmath.exp(-2 * PI * 20 / (4 * mpf(rate)))
        self.dc_tracker = mpmath.exp(-2 * PI * 20 / mpf(rate))

    def residual(self, x):
        return (mpmath.tanh(self.c * (x + self.b)) - self.tb) / self.c - self.s * x

    def antiderivative(self, x):
        r = abs(self.c * (x + self.b))
        return (mpmath.log1p(mpmath.exp(-2 * r)) + r - mpmath.log(2)) / self.c ** 2 - x * self.tb / self.c \
            - mpf("0.5") * self.s * x * x

    def adaa(self, rec, u):
        a = self.antiderivative(u)
        if not rec["primed"]:
            y = self.residual(u)
            rec["primed"] = True
        else:
            d = u - rec["last"]
            y = (a - rec["lastA"]) / d if abs(d) > mpf("1e-6") else self.residual((rec["last"] + u) / 2)
        rec["last"] = u
        rec["lastA"] = a
        return self.s * u + y


def new_adaa():
    return {"feedback": mpf(0), "dc": mpf(0), "last": mpf(0), "lastA": mpf(0), "primed": False}


class Delay:
    def __init__(self, length):
        self.ring = [mpf(0)] * length

    def __call__(self, x):
        if not self.ring:
            return x
        self.ring.append(x)
        return self.ring.pop(0)


class HalfBand:
    """Interpolation (zero stuffing, gain 2) and decimation as plain convolutions with the taps."""

    def __init__(self, taps):
        self.h = taps
        self.up_in = []
        self.down_in = []

    def interpolate(self, v):
        self.up_in += [v, mpf(0)]
        return self._conv(self.up_in, 2, len(self.up_in) - 2), self._conv(self.up_in, 2, len(self.up_in) - 1)

    def decimate(self, p0, p1):
        self.down_in += [p0, p1]
        return self._conv(self.down_in, 1, len(self.down_in) - 2)

    def _conv(self, signal, gain, k):
        return gain * mpmath.fsum(self.h[i] * signal[k - i] for i in range(len(self.h)) if 0 <= k - i)


def iron_emphasis(mode, rate):
    high = mode == 1
    f = E[10] if high else E[12]
    up = cookbook_shelf(high, rate, f, E[11], db_to_gain(E[9]))
    down = cookbook_shelf(high, rate, f, E[11], db_to_gain(-E[9]))
    return up, down


def iron_block_settings(amount):
    a = mpf(f32(amount))
    drive = mpf(f32(E[1] * a + E[0] + 1))
    scale = mpf(f32(1 / ((E[1] * a + E[0]) * E[2] + 1)))
    mix = mpf(f32(a * E[4] + E[3]))
    return drive, scale, mix


def iron_variant(variant, mode, rate, amount, xs):
    """One channel of the kernel at kernel rate `rate`, from cleared states."""
    cell = IronCell(rate)
    drive, _, mix = iron_block_settings(amount)
    up, down = iron_emphasis(mode, rate)
    pre, post = Biquad(up), Biquad(down)
    out = []
    if variant == 0:
        fb = dc = mpf(0)
        for x in xs:
            x = mpf(x)
            g = mpf(f32(mpf(f32(pre(x))) * drive))
            v = (mpmath.tanh(E[6] * (fb * E[7] + g + E[5])) - mpmath.tanh(E[6] * E[5])) / E[6]
            fb = fb * cell.smoothing + (1 - cell.smoothing) * v
            dc = cell.dc_tracker * dc + (1 - cell.dc_tracker) * v
            z = post(v - dc)
            out.append((1 - mix) * x + mix * z)
        return out
    if variant == 2:
        rec = new_adaa()
        fb = dc = mpf(0)
        for x in xs:
            x = mpf(x)
            g = mpf(f32(mpf(f32(pre(x))) * drive))
            u = g + cell.feedback * fb
            o = cell.adaa(rec, u)
            fb = (1 - cell.smoothing) * o + cell.smoothing * fb
            dc = cell.dc_tracker * dc + (1 - cell.dc_tracker) * o
            z = post(o - dc)
            out.append((1 - mix) * x + mix * z)
        return out

    # Inner oversampling: 5 (Body at 2x), 8 (Air at 2x), 9 (4x).
    taps = {5: (31, "10.0"), 8: (31, "10.0"), 9: (15, "8.25")}[variant]
    outer = HalfBand(kaiser_half_band(*taps))
    inner = HalfBand(kaiser_half_band(27, "9.75")) if variant == 8 else None
    drive_delay, dry_delay = (Delay(8), Delay(8)) if variant == 9 else (Delay(22), Delay(22))
    residual_delay = Delay({5: 14, 8: 2, 9: 2}[variant])
    rec = new_adaa()
    lin = {"feedback": mpf(0), "dc": mpf(0)}
    base = {"feedback": mpf(0), "dc": mpf(0)}
    if variant == 8:
        q_in, e_in = cell.smoothing4x, cell.dc4x
    else:
        q_in, e_in = cell.smoothing2x, cell.dc2x

    def nonlinear(t):
        u = cell.feedback * rec["feedback"] + t
        y = cell.adaa(rec, u)
        rec["dc"] = e_in * rec["dc"] + (1 - e_in) * y
        rec["feedback"] = q_in * rec["feedback"] + (1 - q_in) * y
        l = (lin["feedback"] * cell.feedback + t) * cell.s
        lin["feedback"] = (1 - q_in) * l + q_in * lin["feedback"]
        lin["dc"] = e_in * lin["dc"] + (1 - e_in) * l
        return (y - rec["dc"]) - (l - lin["dc"])

    for x in xs:
        x = mpf(x)
        v = mpf(f32(pre(x))) * drive
        t0, t1 = outer.interpolate(v)
        residuals = []
        for t in (t0, t1):
            if inner is None:
                residuals.append(residual_delay(nonlinear(t)))
            else:
                a, b = inner.interpolate(t)
                na = residual_delay(nonlinear(a))
                nb = residual_delay(nonlinear(b))
                residuals.append(inner.decimate(na, nb))
        n = outer.decimate(*residuals)
        vd = drive_delay(v)
        xd = dry_delay(x)
        l = (base["feedback"] * cell.feedback + vd) * cell.s
        base["feedback"] = (1 - cell.smoothing) * l + cell.smoothing * base["feedback"]
        base["dc"] = cell.dc_tracker * base["dc"] + (1 - cell.dc_tracker) * l
        w = (l - base["dc"]) + n
        z = post(w)
        out.append((1 - mix) * xd + mix * z)
    return out


def iron_finish(rate, amount, xs):
    _, scale, _ = iron_block_settings(amount)
    low = Biquad(cookbook_shelf(False, rate, min(E[13], mpf("0.45") * rate), E[14], db_to_gain(E[15])))
    high_f = min(E[17] * mpf(rate), E[16], mpf("0.45") * rate)
    high = Biquad(cookbook_shelf(True, rate, high_f, E[18], db_to_gain(E[19])))
    dc_coefficient = 1 - 2 * PI * 8 / mpf(rate)
    dc_in = dc_out = mpf(0)
    out = []
    for x in xs:
        y = high(low(mpf(x)))
        d = y - dc_in + dc_coefficient * dc_out
        dc_in, dc_out = y, d
        out.append(scale * d)
    return out


IRON_LENGTH = 384
IRON_STRIDE = 2
# (name, factor index, mode, base rate, amount); the kernel runs at base rate x 2^factor.
IRON_CASES = [
    ("plainAir", 0, 1, 96000.0, 0.7),
    ("adaaBody", 3, 2, 48000.0, 0.4),
    ("splitBody2x", 1, 2, 48000.0, 0.8),
    ("splitAir2x", 1, 1, 44100.0, 1.0),
    ("split4x", 2, 1, 48000.0, 0.55),
]
IRON_VARIANT = {0: lambda mode: 0, 1: lambda mode: 8 if mode == 1 else 5, 2: lambda mode: 9, 3: lambda mode: 2}
SATURATOR_POINTS = [-3.0, -0.7, -0.05, 0.0, 0.03, 0.4, 1.0, 6.0]


def iron_section():
    emit("// Iron. Saturator: residual f(x) and its antiderivative F(x) at `saturatorPoints` (kernel")
    emit("// rate 96 kHz). Kernel: per case (factor index, mode, base rate, amount) one channel of the")
    emit("// kernel-rate input from cleared states, every `stride`-th sample. Finish: the base-rate tone")
    emit("// shelves, DC blocker and scale at 48 kHz with amount 0.7 over the same input.")
    emit("namespace iron")
    emit("{")
    emit_array("constants", E, "float")
    cell = IronCell(96000)
    emit_array("saturatorPoints", SATURATOR_POINTS)
    emit_array("residual", [cell.residual(mpf(x)) for x in SATURATOR_POINTS])
    emit_array("antiderivative", [cell.antiderivative(mpf(x)) for x in SATURATOR_POINTS])
    emit(f"inline constexpr int length = {IRON_LENGTH};")
    emit(f"inline constexpr int stride = {IRON_STRIDE};")
    x = tone_mix(IRON_LENGTH, 96000, [(0.6, 700.0, 0.0), (0.25, 5300.0, 0.4)], IRON_LENGTH // 2, 1.8)
    x[5] = f32(x[5] + 0.5)
    emit_array("input", x, "float")
    for name, factor, mode, base_rate, amount in IRON_CASES:
        rate = base_rate * 2 ** factor
        out = iron_variant(IRON_VARIANT[factor](mode), mode, rate, amount, x)
        emit(f"namespace {name}")
        emit("{")
        emit(f"inline constexpr int factorIndex = {factor};")
        emit(f"inline constexpr int mode = {mode};")
        emit_scalar("baseRate", base_rate)
        emit_scalar("amount", amount, "float")
        emit_array("output", out[::IRON_STRIDE])
        emit(f"}} // namespace {name}")
    emit_array("finished", iron_finish(48000.0, 0.7, x)[::IRON_STRIDE])
    emit("} // namespace iron")
    emit()


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT
    emit("#pragma once")
    emit()
    emit("// Generated by tools/reference_values/make_reference_values.py; do not edit by hand.")
    emit("// Reference values of the engine's kernels, computed with 40-digit arithmetic from the")
    emit("// kernels' written formulas; see the script for what each table holds.")
    emit()
    emit("namespace ReferenceValues")
    emit("{")
    emit()
    half_band_section()
    compressor_section()
    eq_section()
    oversampler_section()
    satin_section()
    iron_section()
    emit("} // namespace ReferenceValues")
    output.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
