// The least-squares fit of the colour model.
#pragma once

#include <Eigen/Core>

#include "imageio/bmp.h"
#include "imageio/params.h"

namespace tint {

// Fits the 30 coefficients that map the object image's colours onto the
// reference image's, over every pixel of the reference's size; a pixel that is
// pure green (0, 255, 0) in either image takes no part. The object planes must
// be at least as large as the reference planes.
//
// The six planes are consumed: every sample is scaled to 0..1 (multiplied by
// the double 1/255) as it goes into the design matrix and the right-hand
// sides, and the planes are then released, so that their memory is free
// before the factorization needs its own. On return they are empty.
//
// The design matrix has one row per sample, r, r², r³, g, g², g³, b, b², b³, 1
// (zero for a masked sample); with fewer than ten samples it is padded with
// zero rows to ten, which leaves the undetermined coefficients at 0.
//
// The byte-plane form is what tintfit uses: the same samples in an eighth of
// the memory, converted to double as they are taken, so the result is the
// same to the bit.
//
// The work the factorization does not depend on is kept off its path: the
// design matrix is filled as buildDesign fills it, then the right-hand sides
// are filled on another thread while the matrix is factorized, and the
// factors are released on another thread while Qᵀ·b is formed. The result is
// that of buildDesign followed by solveDesign, to the bit.
CoefficientTable fitCoefficients(Plane& refR, Plane& refG, Plane& refB, Plane& objR, Plane& objG, Plane& objB);
CoefficientTable fitCoefficients(BytePlane& refR, BytePlane& refG, BytePlane& refB, BytePlane& objR,
                                 BytePlane& objG, BytePlane& objB);

// The least-squares problem the fit solves: the design matrix, one row per
// sample (at least ten rows), and the three right-hand sides of its length.
struct Design {
  Eigen::MatrixXd matrix;
  Eigen::VectorXd red;
  Eigen::VectorXd green;
  Eigen::VectorXd blue;
};

// The first half of fitCoefficients: scales and consumes the planes and
// builds the design. A large image is split into runs of consecutive samples
// filled by as many threads as the machine has cores (up to eight): every row
// is computed exactly as on one thread, and the cost of taking that much
// fresh memory from the system is shared out.
Design buildDesign(Plane& refR, Plane& refG, Plane& refB, Plane& objR, Plane& objG, Plane& objB);
Design buildDesign(BytePlane& refR, BytePlane& refG, BytePlane& refB, BytePlane& objR, BytePlane& objG,
                   BytePlane& objB);

// The second half: one Householder QR without pivoting, done in place so the
// design's storage holds the factors; the thin Q formed as the Householder
// sequence times the rows × 10 identity; and for each channel Qᵀ·b solved by
// back substitution through the leading 10 × 10 upper triangle. The design
// matrix is overwritten.
CoefficientTable solveDesign(Design& design);

}  // namespace tint
