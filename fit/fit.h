// The least-squares fit of the colour model.
#pragma once

#include "imageio/bmp.h"
#include "imageio/params.h"

namespace tint {

// Fits the 30 coefficients that map the object image's colours onto the
// reference image's, over every pixel of the reference's size; a pixel that is
// pure green (0, 255, 0) in either image takes no part. The six planes are
// scaled to 0..1 in place (multiplied by the double 1/255). The object planes
// must be at least as large as the reference planes.
//
// The design matrix (r, r², r³, g, g², g³, b, b², b³, 1 per sample, zero rows
// for masked samples) is factorized once by Householder QR without pivoting;
// each channel's coefficients are the back substitution of Qᵀ·b through the
// leading 10 × 10 upper triangle. With fewer than ten samples the design is
// padded with zero rows to ten, and the coefficients come out non-finite.
CoefficientTable fitCoefficients(Plane& refR, Plane& refG, Plane& refB, Plane& objR, Plane& objG, Plane& objB);

}  // namespace tint
