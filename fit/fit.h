// The least-squares fit of the colour model.
#pragma once

#include "image/image.h"
#include "model/model.h"

namespace tint {

// Fits the 30 coefficients that map the object image's colours onto the
// reference image's, over every pixel of the reference's size: one design row
// per pixel, in row order, from the object pixel (designRow of its samples
// times kFitScale, or kWordFitScale for 16-bit samples), zero where either
// image holds the mask colour of its own depth; the reference's samples,
// masked or not, scaled by the factor of its own depth, as the three
// right-hand sides. The two images may be of different depths.
// The object image must be at least as large as the reference in both
// directions; only its top-left part of the reference's size is read.
//
// The solution is the one Householder QR without pivoting of the design
// (Eigen's, in place); the thin Q, the Householder sequence times the
// rows × 10 identity; and for each channel Qᵀ·b solved by back substitution
// through the leading 10 × 10 upper triangle of the factors. With fewer than
// ten pixels the design is padded with zero rows to ten. The result is the
// same to the bit on any number of cores.
//
// A fit the pixels cannot determine is refused, Refused(CannotFit) with a
// sentence that begins "cannot fit the model: " and says why, rather than
// returned as coefficients that are infinite, not a number or meaninglessly
// large: when no pixel is used (all masked, or an empty reference); when
// some channel of the object image takes fewer than four distinct levels
// among the pixels used (a cubic and a constant need four points); and when
// the triangular factor is numerically singular: its smallest singular value
// at most max(rows, 10) · ε times its largest, the rank rule of LAPACK and
// NumPy's matrix_rank (the object's channels vary together, or too few
// pixels). These tests only read: a fit they pass has the same bits as
// without them.
//
// Memory: the design (80 bytes per pixel), one temporary of the
// factorization (8 bytes per pixel, taken and freed ten times) and the
// reference's planes; with an Eigen other than the one thinq.h is proven
// against, Eigen's thin Q and a right-hand side besides (88 bytes per pixel). The images are taken by value: pass them
// with std::move, and the object's planes go back as soon as the design holds their samples.
template <class ReferenceSample, class ObjectSample>
CoefficientTable fitCoefficients(ImageOf<ReferenceSample> reference, ImageOf<ObjectSample> object);

// The same for images of the depths they were read at.
CoefficientTable fitCoefficients(AnyImage reference, AnyImage object);

}  // namespace tint
