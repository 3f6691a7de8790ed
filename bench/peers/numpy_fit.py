#!/usr/bin/env python3
"""The fit of tintfit written with NumPy, a peer to time it against.

    numpy_fit.py REFERENCE OBJECT PARAMS

The same model and the same samples: ten terms per pixel of the object
image (r, r², r³, g, g², g³, b, b², b³, 1, each sample scaled by 1/255),
a zero row where either image is pure green (0, 255, 0), the reference's
scaled samples as the right-hand sides, and numpy.linalg.lstsq for the three
channels in one call. Writes the parameter file in tintfit's format. Not part
of the programs: it exists to be timed beside them.
"""
import sys

import numpy as np
from PIL import Image


def read_rgb(path):
    with Image.open(path) as image:
        if image.mode != "RGB":
            image = image.convert("RGB")
        return np.asarray(image)  # rows × columns × 3 bytes, top row first


def number(v):
    mantissa, exponent = f"{v:.16e}".split("e")
    return f"{mantissa}e{exponent[0]}{int(exponent[1:]):03d}"


def main(reference, obj, params):
    ref = read_rgb(reference)
    height, width = ref.shape[:2]
    ref = ref.reshape(-1, 3)
    obj = read_rgb(obj)[:height, :width].reshape(-1, 3)
    green = np.array([0, 255, 0], dtype=np.uint8)
    masked = (obj == green).all(axis=1) | (ref == green).all(axis=1)

    scale = 1.0 / 255.0
    design = np.empty((height * width, 10))
    for channel in range(3):
        v = obj[:, channel] * scale
        design[:, 3 * channel] = v
        square = v * v
        design[:, 3 * channel + 1] = square
        design[:, 3 * channel + 2] = square * v
    design[:, 9] = 1.0
    design[masked] = 0.0
    targets = ref * scale

    coefficients = np.linalg.lstsq(design, targets, rcond=None)[0]  # 10 terms × 3 channels
    with open(params, "w", newline="") as out:
        for channel in range(3):
            out.write("".join(number(c) + "," for c in coefficients[:, channel]) + "\r\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: numpy_fit.py REFERENCE OBJECT PARAMS")
    main(*sys.argv[1:])
