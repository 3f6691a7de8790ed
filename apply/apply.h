// The colour correction: every pixel replaced by the model's output.
#pragma once

#include "imageio/bmp.h"
#include "imageio/params.h"

namespace tint {

// Evaluates the model at every pixel, in place. Each channel is scaled by a
// true division by 255; each output is the sum, left to right, of the ten
// terms c·v, (c·v)·v, ((c·v)·v)·v per input channel and the constant, then
// multiplied by 255. Nothing is rounded or clamped here.
void applyCoefficients(Plane& red, Plane& green, Plane& blue, const CoefficientTable& table);

}  // namespace tint
