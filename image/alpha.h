// Associated alpha: colour samples stored multiplied by their pixel's alpha
// (premultiplied), as a TIFF file with ExtraSamples = 1 stores them.
//
// Rows (rows.h) always carry the colour itself, unassociated: the models
// are fitted on, applied to and checked against what a pixel looks like,
// not what is left of it after its alpha. So a reader of associated alpha
// divides as it hands the rows out, and a writer that stores associated
// alpha multiplies again; both by the rules here, and nowhere else. At the
// rows' depth, M = 255 or 65535, a the alpha, c the colour, s the stored
// sample, rounding halves up (in integers, exactly):
//
//   colour:  c = min(M, round(s × M / a)) for a > 0;  c = 0 (black) for a = 0
//   stored:  s = round(c × a / M)
//
// For a sound file (every stored sample at most its alpha) the two undo
// each other: stored, then colour, then stored again gives every sample
// back, so an image read and written unchanged keeps its bytes. A fully
// transparent pixel has no colour to recover; it is black, and a model's
// colour for black becomes 0 again when stored. A stored sample larger
// than its alpha (which no premultiplied colour is) gives the full level M.
#pragma once

#include <cstdint>

#include "image/rows.h"

namespace tint {

// `count` pixels of `layout` (which has alpha), from stored samples to
// colour, in place.
void unassociateAlpha(std::uint8_t* pixels, std::int64_t count, PixelLayout layout);
// `count` pixels of `layout`, from colour to stored samples, in place.
void associateAlpha(std::uint8_t* pixels, std::int64_t count, PixelLayout layout);

}  // namespace tint
