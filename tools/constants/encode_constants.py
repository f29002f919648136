#!/usr/bin/env python3
"""Encodes the engine's constant tables into the word arrays of engine/ConstantTables.cpp.

Each table is stored as the IEEE bit patterns of its values mixed with a linear-congruential
key stream. The stream starts at 0x6D61726E XOR the table's salt (1 compressor, 2 tolerance
scales, 3 Bloom engine, 4 Bloom stages) and advances as k = k * 1664525 + 1013904223 (mod 2^32):

  * 32-bit tables: per element k = next(k), word = float bits XOR k;
  * the 64-bit stage table: per element hi = next(k), lo = next(hi), k = lo,
    word = double bits XOR (hi << 32 | lo).

Edit the values below, run the script and paste the printed arrays into
engine/ConstantTables.cpp. `--check` compares the arrays with those of a source file instead,
`--decode` prints the values that a source file's arrays hold.

Usage:
  encode_constants.py                       print every array
  encode_constants.py --check [FILE]        exit 1 when FILE's arrays differ from the values here
  encode_constants.py --decode [FILE]       print the values decoded from FILE's arrays

Only the Python standard library is used.
"""

import argparse
import os
import re
import struct
import sys

KEY_SEED = 0x6D61726E
MASK32 = 0xFFFFFFFF

# Knee width (dB), attack time (ms), RMS averaging time (ms).
COMPRESSOR = [6.0, 10.0, 10.0]

# Largest deviation of: frequency factor, gain factor, threshold offset (dB), time factor,
# output offset (dB).
TOLERANCE_SCALES = [0.02, 0.03, 0.5, 0.05, 0.2]

# Engine-wide constants of the Bloom engine (the Iron kernel):
#   E0, E1 drive 1 + E0 + a E1; E2 output scale 1 / (1 + (E0 + a E1) E2); E3, E4 wet mix E3 + a E4;
#   E5 bias; E6 tanh scale; E7 feedback gain; E8 feedback smoothing per sample at 96 kHz;
#   E9 emphasis (dB); E10 Air emphasis frequency; E11 emphasis Q; E12 Body emphasis frequency;
#   E13, E14, E15 low tone shelf (Hz, Q, dB); E16, E17, E18, E19 high tone shelf (Hz, limit as a
#   fraction of the rate, Q, dB).
BLOOM_ENGINE = [
    0.0, 1.7, 0.37, 0.06, 0.5,
    0.04, 1.0, 0.2, 0.998,
    2.0, 5000.0, 0.707, 110.0,
    80.0, 0.707, 0.4,
    12000.0, 0.45, 0.707, -0.3,
]

# Constants of each Bloom stage (64-bit); a is the amount 0..1, frequencies in Hz, gains in dB
# unless marked linear.
STAGE = [
    0.1,        # c0   level reference of the weight (linear RMS)
    1.5,        # c1   steepness of the weight
    0.0,        # c2   Air dry gain: c2 + a c3
    -0.4,       # c3
    5.0,        # c4   Air input high-pass cutoff
    0.55,       # c5   Air input high-pass Q: c5 + a^3 c6
    0.1,        # c6
    12000.0,    # c7   Air high-shelf cutoff
    0.6,        # c8   Air high-shelf Q
    0.0,        # c9   Air high-shelf gain: c9 + a c10 + a^2 c11
    0.8,        # c10
    0.2,        # c11
    0.0,        # c12  Air shelf-path weight (linear): c12 + a c13
    -0.12,      # c13
    180.0,      # c14  Air shelf-path low-pass cutoff
    0.7,        # c15  Air shelf-path low-pass Q
    5000.0,     # c16  Air even-path one-pole cutoff
    7000.0,     # c17  Air even-path low-pass cutoff
    0.7,        # c18  Air even-path low-pass Q
    6000.0,     # c19  Air odd-path one-pole cutoff
    9000.0,     # c20  Air odd-path Butterworth cutoff
    0.85,       # c21  Air odd normalisation exponent
    0.02,       # c22  Air odd normalisation floor (squared in use)
    -68.0,      # c23  Air even gain: c23 + a c24 + a^2 c25 + a^3 c26
    50.0,       # c24
    -20.0,      # c25
    0.0,        # c26
    -56.4,      # c27  Air odd gain: c27 + a c28 + a^2 c29
    79.0,       # c28
    -38.0,      # c29
    0.0,        # c30  Body dry gain
    6.0,        # c31  Body input high-pass cutoff
    0.55,       # c32  Body input high-pass Q
    110.0,      # c33  Body first low-pass cutoff
    0.7,        # c34  Body first low-pass Q
    0.2,        # c35  Body first low-pass weight (linear): a c35 + a^2 c36 + a^3 c37
    -0.05,      # c36
    0.0,        # c37
    320.0,      # c38  Body second low-pass cutoff
    0.7,        # c39  Body second low-pass Q
    0.0,        # c40  Body second low-pass weight (linear, times the weight): c40 + a c41 + a^2 c42
    0.3,        # c41
    0.0,        # c42
    1500.0,     # c43  Body even-path one-pole cutoff
    4000.0,     # c44  Body even-path low-pass cutoff
    0.7,        # c45  Body even-path low-pass Q
    3000.0,     # c46  Body odd-path one-pole cutoff
    5000.0,     # c47  Body odd-path Butterworth cutoff
    0.9,        # c48  Body odd normalisation exponent
    0.02,       # c49  Body odd normalisation floor (squared in use)
    -64.0,      # c50  Body even gain: c50 + a c51 + a^2 c52 + a^3 c53
    50.0,       # c51
    -20.0,      # c52
    0.0,        # c53
    -59.6,      # c54  Body odd gain: c54 + a c55 + a^2 c56
    79.0,       # c55
    -38.0,      # c56
]

# (C++ array name, element bits, salt, values)
TABLES = [
    ("compressorWords", 32, 1, COMPRESSOR),
    ("toleranceWords", 32, 2, TOLERANCE_SCALES),
    ("bloomEngineWords", 32, 3, BLOOM_ENGINE),
    ("stageWords", 64, 4, STAGE),
]

DEFAULT_SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "..", "..", "engine", "ConstantTables.cpp"))


def next_key(k):
    return (k * 1664525 + 1013904223) & MASK32


def key_stream(bits, salt, count):
    """The key word of each element of a table."""
    k = (KEY_SEED ^ salt) & MASK32
    keys = []
    for _ in range(count):
        if bits == 32:
            k = next_key(k)
            keys.append(k)
        else:
            hi = next_key(k)
            lo = next_key(hi)
            k = lo
            keys.append((hi << 32) | lo)
    return keys


def float_bits(value, bits):
    if bits == 32:
        return struct.unpack("<I", struct.pack("<f", value))[0]
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def bits_float(word, bits):
    if bits == 32:
        return struct.unpack("<f", struct.pack("<I", word))[0]
    return struct.unpack("<d", struct.pack("<Q", word))[0]


def encode(bits, salt, values):
    return [float_bits(v, bits) ^ key for v, key in zip(values, key_stream(bits, salt, len(values)))]


def decode(bits, salt, words):
    return [bits_float(w ^ key, bits) for w, key in zip(words, key_stream(bits, salt, len(words)))]


def format_array(name, bits, words):
    if bits == 32:
        head = "constexpr uint32_t %s[%d] = {" % (name, len(words))
        text = ["0x%08xu," % w for w in words]
    else:
        head = "constexpr uint64_t %s[numStageConstants] = {" % name
        text = ["0x%016xull," % w for w in words]
    lines = [head]
    for i in range(0, len(text), 4):
        lines.append("    " + " ".join(text[i:i + 4]))
    lines.append("};")
    return "\n".join(lines)


def read_arrays(path):
    """The word arrays of a source file, by name."""
    with open(path, "r", encoding="utf-8") as f:
        source = f.read()
    arrays = {}
    for name, _bits, _salt, _values in TABLES:
        match = re.search(r"\b%s\s*\[[^\]]*\]\s*=\s*\{(.*?)\};" % re.escape(name), source, re.S)
        if match is None:
            raise SystemExit("%s: array %s not found" % (path, name))
        arrays[name] = [int(w, 16) for w in re.findall(r"0x([0-9a-fA-F]+)", match.group(1))]
    return arrays


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--check", nargs="?", const=DEFAULT_SOURCE, metavar="FILE")
    group.add_argument("--decode", nargs="?", const=DEFAULT_SOURCE, metavar="FILE")
    args = parser.parse_args(argv)

    if args.decode:
        arrays = read_arrays(args.decode)
        for name, bits, salt, _values in TABLES:
            print("%s: %s" % (name, ", ".join(repr(v) for v in decode(bits, salt, arrays[name]))))
        return 0

    if args.check:
        arrays = read_arrays(args.check)
        differing = [name for name, bits, salt, values in TABLES
                     if arrays[name] != encode(bits, salt, values)]
        for name in differing:
            print("%s: %s differs from the values in this script" % (args.check, name))
        if not differing:
            print("%s: all tables match" % args.check)
        return 1 if differing else 0

    print("\n\n".join(format_array(name, bits, encode(bits, salt, values))
                      for name, bits, salt, values in TABLES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
