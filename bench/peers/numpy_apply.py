#!/usr/bin/env python3
"""The correction of tintapply written with NumPy, a peer to time it against.

    numpy_apply.py INPUT OUTPUT PARAMS

Reads the parameter file's three lines of ten comma-terminated numbers, and
replaces every pixel by the model's output with tintapply's operations in
tintapply's order: each sample divided by 255; per output channel the terms
c*v, (c*v)*v, ((c*v)*v)*v of red, green and blue summed left to right, the
constant last; times 255; rounded half away from zero and clamped to 0..255.
The output's pixels are those of tintapply to the byte.

Written as a careful NumPy user would for a large image: a band of rows at a
time, every operation into buffers made once, so that no image-sized
temporary is taken and freed per operation. Writes a 24-bit BMP with PIL.
Not part of the programs: it exists to be timed beside them.
"""
import sys

import numpy as np
from PIL import Image

BAND_PIXELS = 1 << 16


def read_params(path):
    with open(path, newline="") as f:
        lines = f.read().splitlines()
    return [[float(x) for x in line.split(",")[:10]] for line in lines[:3]]


class Band:
    """The buffers of one band: scaled inputs, a sum, a term, a flag."""

    def __init__(self, shape):
        self.inputs = [np.empty(shape) for _ in range(3)]
        self.sum = np.empty(shape)
        self.term = np.empty(shape)
        self.whole = np.empty(shape)
        self.up = np.empty(shape, dtype=bool)

    def correct(self, pixels, table, out):
        for i in range(3):
            np.divide(pixels[:, :, i], 255.0, out=self.inputs[i])
        s, t = self.sum, self.term
        for channel, c in enumerate(table):
            np.multiply(self.inputs[0], c[0], out=s)
            for k in range(1, 9):
                v = self.inputs[k // 3]
                np.multiply(v, c[k], out=t)
                for _ in range(k % 3):
                    t *= v
                s += t
            s += c[9]
            s *= 255.0
            # Rounded half away from zero, clamped; not-a-number gives 0.
            np.nan_to_num(s, copy=False, nan=0.0, posinf=255.0, neginf=0.0)
            np.clip(s, 0.0, 255.0, out=s)
            np.floor(s, out=self.whole)
            np.subtract(s, self.whole, out=s)
            np.greater_equal(s, 0.5, out=self.up)
            self.whole += self.up
            out[:, :, channel] = self.whole


def main(source, target, params):
    table = read_params(params)
    with Image.open(source) as image:
        if image.mode != "RGB":
            image = image.convert("RGB")
        pixels = np.asarray(image)
    height, width = pixels.shape[:2]
    out = np.empty(pixels.shape, dtype=np.uint8)
    rows = max(1, BAND_PIXELS // max(1, width))
    band = Band((rows, width))
    for top in range(0, height, rows):
        n = min(rows, height - top)
        if n < rows:
            band = Band((n, width))
        band.correct(pixels[top:top + n], table, out[top:top + n])
    Image.fromarray(out, "RGB").save(target, format="BMP")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: numpy_apply.py INPUT OUTPUT PARAMS")
    main(*sys.argv[1:])
